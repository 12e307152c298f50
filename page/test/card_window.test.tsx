import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act } from "preact/test-utils";
import { cardWindowFor, WINDOW_FROM } from "../src/card_window";
import { CaptionEditor, type EditorHandle } from "../src/editor";
import { fire, mount, setupScratch, teardownScratch } from "./fakes";

describe("the cards drawn of a long list", () => {
  it.each<[string, number, number, number, [number, number, number, number]]>([
    ["a short list: every card", WINDOW_FROM - 1, 0, 500, [0, WINDOW_FROM - 1, 0, 0]],
    ["a long list at its top", 1000, 0, 500, [0, 13, 0, 987 * 108]],
    ["in its middle", 1000, 10800, 540, [92, 113, 92 * 108, 887 * 108]],
    ["at its end", 1000, 108000 - 540, 540, [987, 1000, 987 * 108, 0]],
    ["scrolled past its end", 1000, 10e6, 540, [999, 1000, 999 * 108, 0]],
  ])("%s", (_name, count, top, height, expected) => {
    const { first, last, before, after } = cardWindowFor(count, 100, top, height);
    expect([first, last, before, after]).toEqual(expected);
  });
});

describe("a long caption list in the editor", () => {
  let root: HTMLElement;
  let editor: EditorHandle;
  beforeEach(() => {
    root = setupScratch();
    mount(
      <CaptionEditor
        services={{
          dragOver: (_e, ed) => (editor = ed),
          dragLeave: () => {},
          acceptDrop: () => {},
          pickMedia: async () => {},
          exportPng: async () => {},
        }}
      />,
      root,
    );
    fire(root.querySelector(".file-drop")!, new Event("dragover", { bubbles: true }));
  });
  afterEach(() => teardownScratch());

  it("draws the cards near the view and keeps the others' space; the numbers stay the list's", () => {
    const many = Array.from({ length: 5000 }, (_, i) => ({
      text: `cue ${i}`,
      position: 85,
      start: i * 1000,
      end: i * 1000 + 500,
    }));
    act(() => editor.replaceCaptions(many));
    const drawn = [...root.querySelectorAll<HTMLElement>(".overlay-card")];
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.length).toBeLessThan(40);
    expect(drawn[0].querySelector(".overlay-card-label")!.textContent).toBe("TEXT 1");
    expect(drawn[0].classList.contains("overlay-card--active")).toBe(true);
    const space = root.querySelector<HTMLElement>(".overlay-list__space")!;
    expect(parseFloat(space.style.height)).toBeGreaterThan(4900 * 200);
    // Back to a short list: every card again, no space kept.
    act(() => editor.replaceCaptions(many.slice(0, 3)));
    expect(root.querySelectorAll(".overlay-card")).toHaveLength(3);
    expect(root.querySelector(".overlay-list__space")).toBeNull();
  });
});
