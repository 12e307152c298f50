import { act } from "preact/test-utils";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CaptionEditor } from "../src/editor";
import { draggedPosition, subtractRect, videoControlAreas, type Rect } from "../src/preview_bars";
import { fire, mount, setupScratch, teardownScratch } from "./fakes";

const rect = (left: number, top: number, right: number, bottom: number): Rect => ({
  left,
  top,
  right,
  bottom,
});

describe("subtractRect", () => {
  const bar = rect(0, 100, 400, 140);
  it.each([
    ["a hole elsewhere", rect(0, 0, 50, 50), [bar]],
    ["a hole touching an edge only", rect(0, 140, 400, 200), [bar]],
    ["a hole over the bottom part", rect(0, 120, 400, 200), [rect(0, 100, 400, 120)]],
    ["a hole over all of it", rect(-1, 0, 401, 300), []],
    [
      "a hole in the middle",
      rect(170, 90, 230, 150),
      [rect(0, 100, 170, 140), rect(230, 100, 400, 140)],
    ],
    [
      "a hole inside, not reaching its edges",
      rect(170, 110, 230, 130),
      [
        rect(0, 100, 400, 110),
        rect(0, 130, 400, 140),
        rect(0, 110, 170, 130),
        rect(230, 110, 400, 130),
      ],
    ],
    [
      "a hole at the left end",
      rect(0, 80, 64, 120),
      [rect(0, 120, 400, 140), rect(64, 100, 400, 120)],
    ],
  ])("leaves the rest of the bar for %s", (_name, hole, pieces) => {
    expect(subtractRect(bar, hole)).toEqual(pieces);
  });
});

describe("draggedPosition", () => {
  it.each([
    // start, pointer's move, preview height, position
    [50, 0, 400, 50],
    [50, 80, 400, 70], // a fifth of the height down: 20 points
    [50, -81, 400, 30], // rounded to the slider's whole steps
    [50, 1000, 400, 95], // kept to the slider's range
    [50, -1000, 400, 5],
    [93, 2, 200, 94],
  ])("from %d moved %d px over %d px gives %d", (start, dy, height, position) => {
    expect(draggedPosition(start, dy, height)).toBe(position);
  });
});

describe("videoControlAreas", () => {
  it("covers the start button, the control bar and the full-screen button", () => {
    const [start, bar, fullScreen] = videoControlAreas({ width: 398, height: 298.5 });
    const inside = (r: Rect, x: number, y: number) =>
      x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    expect(inside(start, 199, 149)).toBe(true); // the middle of the 56 px disc
    expect(inside(start, 199 + 28, 149 + 28)).toBe(true);
    expect(inside(bar, 20, 298.5 - 20)).toBe(true); // skip back, at the bar's left end
    expect(inside(bar, 380, 298.5 - 8)).toBe(true); // settings, at its right end
    expect(inside(fullScreen, 30, 22)).toBe(true);
    expect([start, bar, fullScreen].some((r) => inside(r, 120, 100))).toBe(false);
  });
});

describe("bars on the preview", () => {
  afterEach(() => {
    teardownScratch();
    vi.restoreAllMocks();
  });

  function renderWithBox(width: number, height: number) {
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
      width,
      height,
      top: 0,
      left: 0,
      right: width,
      bottom: height,
      x: 0,
      y: 0,
      toJSON: () => ({}),
    } as DOMRect);
    const root = setupScratch();
    mount(<CaptionEditor />, root);
    return root;
  }
  const pointer = (type: string, clientY: number, button = 0) =>
    new PointerEvent(type, { bubbles: true, cancelable: true, clientY, button, pointerId: 1 });

  it("sits where the export puts it, scaled to the preview", () => {
    // The layer is 1080 × 1920; a preview of 270 × 480 is a quarter of it. One line at 50 %:
    // bar from 914 to 1006.72, so 228.5 to 251.68 here.
    const root = renderWithBox(270, 480);
    const bar = root.querySelector(".quor-overlay-bar") as HTMLElement;
    expect(parseFloat(bar.style.top)).toBeCloseTo(228.5, 6);
    expect(parseFloat(bar.style.height)).toBeCloseTo(23.18, 6);
    expect(bar.querySelectorAll(".quor-overlay-grip")).toHaveLength(1);
  });

  it("selects its caption on a press and follows the pointer's move, as the slider", () => {
    const root = renderWithBox(270, 480);
    act(() => (root.querySelector(".btn-ghost") as HTMLButtonElement).click());
    const cards = () => [...root.querySelectorAll(".overlay-card")];
    expect(cards()[1].classList.contains("overlay-card--active")).toBe(true);
    const grip = root.querySelector(".quor-overlay-grip") as HTMLElement;
    const press = fire(grip, pointer("pointerdown", 240));
    expect(press.defaultPrevented).toBe(true);
    expect(cards()[0].classList.contains("overlay-card--active")).toBe(true);
    act(() => void window.dispatchEvent(pointer("pointermove", 240 + 96))); // a fifth lower
    const slider = cards()[0].querySelector('input[type="range"]') as HTMLInputElement;
    expect(slider.value).toBe("70");
    act(() => void window.dispatchEvent(pointer("pointerup", 240 + 96)));
    act(() => void window.dispatchEvent(pointer("pointermove", 0)));
    expect(slider.value).toBe("70");
  });
});
