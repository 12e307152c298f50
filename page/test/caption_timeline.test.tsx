import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "preact/test-utils";
import { CaptionTimeline, draggedSpan, FRAME_MS } from "../src/caption_timeline";
import type { Overlay } from "../src/model";
import { fire, mount, setupScratch, teardownScratch } from "./fakes";

describe("a block dragged on the timeline", () => {
  it.each<[string, "move" | "start" | "end", number, [number, number]]>([
    ["moves, keeping its length", "move", 500.4, [1500, 3500]],
    ["stops moving at the start", "move", -5000, [0, 2000]],
    ["stops moving at the end", "move", 9000, [8000, 10000]],
    ["starts earlier", "start", -700, [300, 3000]],
    ["starts no later than a frame before its end", "start", 5000, [2967, 3000]],
    ["ends later, up to the video's end", "end", 9000, [1000, 10000]],
    ["ends no sooner than a frame after its start", "end", -5000, [1000, 1033]],
  ])("%s", (_name, mode, delta, [start, end]) => {
    expect(draggedSpan(mode, { start: 1000, end: 3000 }, delta, 10000)).toEqual({ start, end });
  });
});

describe("CaptionTimeline", () => {
  let root: HTMLElement;
  let video: HTMLVideoElement;
  const select = vi.fn();
  const retime = vi.fn();
  const overlays: Overlay[] = [
    { text: "one", position: 85, start: 1000, end: 2000 },
    { text: "always", position: 85 },
    { text: "", position: 85, start: 0, end: 500 },
    { text: "wrong", position: 85, start: 3000, end: 1000 },
    { text: "late", position: 85, start: 5000, end: 20000 },
  ];
  const blocks = () => [...root.querySelectorAll<HTMLElement>(".timeline-block")];
  const track = () => root.querySelector(".timeline-track") as HTMLElement;
  const pointer = (target: Element, type: string, clientX: number) =>
    fire(
      target,
      new PointerEvent(type, { bubbles: true, cancelable: true, clientX, button: 0, pointerId: 1 }),
    );

  beforeEach(() => {
    root = setupScratch();
    video = document.createElement("video");
    Object.defineProperty(video, "duration", { value: 10, configurable: true });
    video.currentTime = 0;
    select.mockReset();
    retime.mockReset();
    mount(
      <CaptionTimeline
        video={video}
        overlays={overlays}
        selectedIndex={4}
        select={select}
        retime={retime}
      />,
      root,
    );
    fire(video, new Event("loadedmetadata"));
    // The track is 1000 px wide from x = 0: one pixel is 10 ms.
    vi.spyOn(track(), "getBoundingClientRect").mockReturnValue({
      left: 0,
      right: 1000,
      width: 1000,
      top: 0,
      bottom: 36,
      height: 36,
      x: 0,
      y: 0,
      toJSON: () => ({}),
    });
  });
  afterEach(() => {
    teardownScratch();
    vi.restoreAllMocks();
  });

  it("shows the captions that draw as blocks on the time axis, the selected one marked", () => {
    expect(
      blocks().map((b) => [
        b.textContent,
        b.style.left,
        b.style.width,
        b.classList.contains("timeline-block--selected"),
      ]),
    ).toEqual([
      ["one", "10%", "10%", false],
      ["always", "0%", "100%", false],
      ["late", "50%", "50%", true],
    ]);
    const row = root.querySelector(".timeline") as HTMLElement;
    expect([
      row.getAttribute("role"),
      row.getAttribute("aria-label"),
      row.getAttribute("aria-valuemax"),
    ]).toEqual(["slider", "Timeline", "10000"]);
  });

  it("seeks where the row is clicked, and steps the playhead by keyboard", () => {
    pointer(track(), "pointerdown", 250);
    expect(video.currentTime).toBe(2.5);
    const row = root.querySelector(".timeline") as HTMLElement;
    const key = (key: string, shiftKey = false) =>
      fire(row, new KeyboardEvent("keydown", { key, shiftKey, bubbles: true }));
    key("ArrowRight");
    expect(video.currentTime * 1000).toBeCloseTo(2500 + FRAME_MS, 6);
    key("ArrowLeft", true);
    expect(video.currentTime * 1000).toBeCloseTo(1500 + FRAME_MS, 6);
    key("End");
    expect(video.currentTime).toBe(10);
    key("Home");
    expect(video.currentTime).toBe(0);
    fire(video, new Event("seeked"));
    expect(row.getAttribute("aria-valuetext")).toBe("0:00.000");
  });

  it("selects a pressed block, retimes it from an edge and moves it from its middle", () => {
    const one = blocks()[0];
    vi.spyOn(one, "getBoundingClientRect").mockReturnValue({
      left: 100,
      right: 200,
      width: 100,
      top: 0,
      bottom: 36,
      height: 36,
      x: 100,
      y: 0,
      toJSON: () => ({}),
    });
    pointer(one, "pointerdown", 198);
    expect(select).toHaveBeenCalledWith(0);
    pointer(one, "pointermove", 248);
    pointer(one, "pointerup", 248);
    expect(retime).toHaveBeenLastCalledWith(0, { start: 1000, end: 2500 });
    pointer(one, "pointerdown", 102);
    pointer(one, "pointermove", 52);
    pointer(one, "pointerup", 52);
    expect(retime).toHaveBeenLastCalledWith(0, { start: 500, end: 2000 });
    pointer(one, "pointerdown", 150);
    pointer(one, "pointermove", 450);
    pointer(one, "pointerup", 450);
    expect(retime).toHaveBeenLastCalledWith(0, { start: 4000, end: 5000 });
    // A press without a drag retimes nothing and seeks there.
    retime.mockReset();
    pointer(one, "pointerdown", 150);
    pointer(one, "pointerup", 151);
    expect(retime).not.toHaveBeenCalled();
    expect(video.currentTime).toBe(1.51);
  });

  it("is not there until the video's length is known", () => {
    teardownScratch();
    root = setupScratch();
    const unknown = document.createElement("video");
    act(() =>
      mount(
        <CaptionTimeline
          video={unknown}
          overlays={overlays}
          selectedIndex={0}
          select={select}
          retime={retime}
        />,
        root,
      ),
    );
    expect(root.querySelector(".timeline")).toBeNull();
  });
});
