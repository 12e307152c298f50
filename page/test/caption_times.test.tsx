import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "preact/test-utils";
import {
  captionSpanSets,
  captionsAt,
  formatTime,
  isShownAt,
  parseTime,
  timeProblem,
} from "../src/caption_times";
import { CaptionEditor, type EditorHandle, type MediaSelection } from "../src/editor";
import type { Overlay } from "../src/model";
import { click, fire, inputValue, mount, settle, setupScratch, teardownScratch } from "./fakes";

describe("times as typed and shown", () => {
  it.each([
    ["0:00.000", 0],
    ["1:02.500", 62500],
    ["1:02", 62000],
    ["1:02,5", 62500],
    ["12.5", 12500],
    ["75", 75000],
    ["  0:03.040 ", 3040],
    ["1:00:00.001", 3600001],
    ["99:59:59.999", 359999999],
    ["999:59:59.999", 3599999999],
    ["123:45.678", 123 * 60000 + 45678],
  ])("reads %j as %d ms", (text, ms) => {
    expect(parseTime(text)).toBe(ms);
  });

  it.each(["1:60", "1:2:3:4", "1:60:00", "abc", "1.2.3", "-1", "0:00.0000", "1::02", "1000:00:00"])(
    "refuses %j",
    (text) => expect(parseTime(text)).toBeNull(),
  );

  it("reads an empty field as no time", () => {
    expect(parseTime("")).toBeUndefined();
    expect(parseTime("   ")).toBeUndefined();
  });

  it.each([
    [0, "0:00.000"],
    [62500, "1:02.500"],
    [3600001, "60:00.001"],
    [999, "0:00.999"],
  ])("shows %d ms as %s, which reads back", (ms, text) => {
    expect(formatTime(ms)).toBe(text);
    expect(parseTime(text)).toBe(ms);
  });
});

describe("which captions hold a time", () => {
  const c = (text: string, start?: number, end?: number): Overlay => ({
    text,
    position: 50,
    ...(start === undefined ? {} : { start }),
    ...(end === undefined ? {} : { end }),
  });

  it.each<[string, Overlay, [number, boolean][]]>([
    [
      "without times: always",
      c("a"),
      [
        [0, true],
        [1e9, true],
      ],
    ],
    [
      "from 1 s to 2 s: start in, end out",
      c("a", 1000, 2000),
      [
        [999, false],
        [1000, true],
        [1999, true],
        [2000, false],
      ],
    ],
    [
      "from only",
      c("a", 500),
      [
        [499, false],
        [500, true],
        [1e9, true],
      ],
    ],
    [
      "to only",
      c("a", undefined, 500),
      [
        [0, true],
        [499, true],
        [500, false],
      ],
    ],
    [
      "to before from: never",
      c("a", 2000, 1000),
      [
        [1500, false],
        [2000, false],
        [500, false],
      ],
    ],
    ["to equal to from: never", c("a", 1000, 1000), [[1000, false]]],
  ])("%s", (_name, overlay, checks) => {
    for (const [ms, shown] of checks) expect([ms, isShownAt(overlay, ms)]).toEqual([ms, shown]);
  });

  it("names times that cannot be shown, and only those", () => {
    expect(timeProblem(c("a", 2000, 1000))).toMatch(/"To" must be after "From"/);
    expect(timeProblem(c("a", 0, 0))).not.toBeNull();
    expect(timeProblem(c("a", undefined, 0))).not.toBeNull();
    expect(timeProblem(c("a", 1000, 1001))).toBeNull();
    expect(timeProblem(c("a"))).toBeNull();
  });

  it("keeps every caption in its slot, emptying those not on screen", () => {
    const list = [c("a", 0, 1000), c("b", 1000, 2000), c("", 0, 1)];
    expect(captionsAt(list, 1500).map((o) => o.text)).toEqual(["", "b", ""]);
    expect(captionsAt(list, 1500)[1]).toBe(list[1]);
    const untimed = [c("x"), c("y")];
    expect(captionsAt(untimed, 5)).toBe(untimed);
  });

  it("cuts the video into stretches of the same captions, joined and without empty ones", () => {
    const a = c("a", 1000, 3000);
    const b = c("b", 2000, 4000);
    const always = c("always");
    const sets = (list: Overlay[]) =>
      captionSpanSets(list).map(({ start, end, overlays, key }) => [
        start,
        end,
        overlays.map((o) => o.text).join("+"),
        key,
      ]);
    expect(sets([a, b])).toEqual([
      [1000, 2000, "a", "0"],
      [2000, 3000, "a+b", "0,1"],
      [3000, 4000, "b", "1"],
    ]);
    expect(sets([always, a])).toEqual([
      [0, 1000, "always", "0"],
      [1000, 3000, "always+a", "0,1"],
      [3000, Infinity, "always", "0"],
    ]);
    // Touching captions of one text are still two captions; blank and unshowable ones take no part.
    expect(
      sets([c("a", 0, 1000), c("   ", 500, 900), c("z", 900, 800), c("a", 1000, 2000)]),
    ).toEqual([
      [0, 1000, "a", "0"],
      [1000, 2000, "a", "3"],
    ]);
    // The same caption across a cut made by a blank one stays one stretch.
    expect(sets([c("a", 0, 2000), c("", 500, 900)])).toEqual([[0, 2000, "a", "0"]]);
    expect(sets([])).toEqual([]);
  });
});

describe("a caption card's times over a video", () => {
  let root: HTMLElement;
  let editor: EditorHandle;
  const video: MediaSelection = {
    kind: "video",
    name: "talk.mp4",
    previewUrl: "asset://localhost/talk.mp4",
    size: 9,
  };
  const $ = (sel: string) => root.querySelector(sel) as HTMLElement;
  const field = (name: string) =>
    root.querySelector(`input[aria-label="${name}"]`) as HTMLInputElement;
  const named = (name: string) => root.querySelector(`[aria-label="${name}"]`) as HTMLElement;
  const bars = () => [...root.querySelectorAll(".quor-overlay-bar")].map((b) => b.textContent);
  const player = () => $("video.preview-media") as HTMLVideoElement;
  const seek = (seconds: number) => {
    Object.defineProperty(player(), "currentTime", {
      value: seconds,
      configurable: true,
      writable: true,
    });
    fire(player(), new Event("seeked"));
  };
  // The video chosen and on screen: the bars take its size once it has loaded.
  const showVideo = async () => {
    act(() => editor.replaceMedia(video));
    Object.defineProperty(player(), "videoWidth", { value: 180 });
    Object.defineProperty(player(), "videoHeight", { value: 320 });
    fire(player(), new Event("loadeddata"));
    await settle();
  };
  const type = (input: HTMLInputElement, text: string) => {
    inputValue(input, text);
    fire(input, new FocusEvent("blur"));
  };

  beforeEach(() => {
    root = setupScratch();
    const grab = (e: EditorHandle) => {
      editor = e;
    };
    mount(
      <CaptionEditor
        services={{
          dragOver: (_e, ed) => grab(ed),
          dragLeave: () => {},
          acceptDrop: () => {},
          pickMedia: async () => {},
          exportPng: async () => {},
        }}
      />,
      root,
    );
    fire($(".file-drop"), new Event("dragover", { bubbles: true }));
  });
  afterEach(() => {
    teardownScratch();
    vi.restoreAllMocks();
  });

  it("are there only for a video", async () => {
    expect(field("Caption 1 from")).toBeNull();
    act(() => editor.replaceMedia({ ...video, kind: "image" }));
    expect(field("Caption 1 from")).toBeNull();
    await showVideo();
    expect([field("Caption 1 from").value, field("Caption 1 to").value]).toEqual(["", ""]);
    expect([
      named("Caption 1: start here").textContent,
      named("Caption 1: end here").textContent,
    ]).toEqual(["Start here", "End here"]);
    // Without times the caption covers the whole video, as before.
    expect(editor.current().overlays).toEqual([{ text: "night one in miami", position: 50 }]);
    seek(7);
    expect(bars()).toEqual(["night one in miami"]);
  });

  it("take typed times, steps by keyboard and the player's time, and the preview follows", async () => {
    await showVideo();
    type(field("Caption 1 from"), "0:01.5");
    type(field("Caption 1 to"), "3");
    expect(editor.current().overlays[0]).toMatchObject({ start: 1500, end: 3000 });
    expect([field("Caption 1 from").value, field("Caption 1 to").value]).toEqual([
      "0:01.500",
      "0:03.000",
    ]);
    for (const [seconds, shown] of [
      [1.499, []],
      [1.5, ["night one in miami"]],
      [2.999, ["night one in miami"]],
      [3, []],
    ] as const) {
      seek(seconds);
      expect([seconds, bars()]).toEqual([seconds, shown]);
    }
    fire(field("Caption 1 to"), new KeyboardEvent("keydown", { key: "ArrowUp", bubbles: true }));
    fire(
      field("Caption 1 to"),
      new KeyboardEvent("keydown", { key: "ArrowDown", shiftKey: true, bubbles: true }),
    );
    expect(editor.current().overlays[0].end).toBe(2100);
    seek(0.25);
    click(named("Caption 1: start here"));
    expect(editor.current().overlays[0].start).toBe(250);
    // Emptying a field takes the time away: from the video's start again.
    type(field("Caption 1 from"), "");
    expect(editor.current().overlays[0]).toEqual({
      text: "night one in miami",
      position: 50,
      end: 2100,
    });
  });

  it("name a text that is no time, and times in the wrong order, inline", async () => {
    await showVideo();
    type(field("Caption 1 from"), "soon");
    expect(editor.current().overlays[0].start).toBeUndefined();
    expect([...root.querySelectorAll(".time-message")].map((m) => m.textContent)).toEqual([
      "Type a time as m:ss.mmm, or leave the field empty.",
    ]);
    expect(field("Caption 1 from").getAttribute("aria-invalid")).toBe("true");
    type(field("Caption 1 from"), "0:04.000");
    type(field("Caption 1 to"), "0:02.000");
    expect([...root.querySelectorAll(".time-message")].map((m) => m.textContent)).toEqual([
      '"To" must be after "From". Until then this caption is not shown or exported.',
    ]);
    seek(3);
    expect(bars()).toEqual([]);
    type(field("Caption 1 to"), "0:05.000");
    expect(root.querySelectorAll(".time-message")).toHaveLength(0);
    seek(4.5);
    expect(bars()).toEqual(["night one in miami"]);
  });

  it("selecting a card is not what a press in its times does", () => {
    act(() => editor.replaceMedia(video));
    click($("button.btn-ghost:not(.time-button)")); // + Add Text
    click(root.querySelectorAll(".overlay-card")[0] as HTMLElement);
    click(named("Caption 2: end here"));
    expect(
      root.querySelectorAll(".overlay-card")[0].classList.contains("overlay-card--active"),
    ).toBe(true);
  });
});
