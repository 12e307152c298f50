import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { MediaSelection } from "../src/editor";
import type { ExportCanvas } from "../src/export";
import {
  exportVideo,
  reportingMediaChanges,
  videoExportName,
  videoSourceOf,
} from "../src/video_export";
import { FakeEditor, FakeHostBridge, installHostBridge, RecordingContext } from "./fakes";

const picked: MediaSelection = {
  kind: "video",
  name: "night one.mp4",
  previewUrl: "asset://localhost/%2Fhome%2Fu%2Fnight%20one.mp4",
  size: 10,
};
const dropped: MediaSelection = {
  kind: "video",
  name: "clip.webm",
  previewUrl: "blob:quorvex://localhost/1",
  size: 1234,
  revokePreviewUrl: true,
};

describe("the chosen video as the host finds it", () => {
  it.each([
    [picked, { path: "/home/u/night one.mp4" }],
    [dropped, { name: "clip.webm", size: 1234 }],
    [{ ...picked, kind: "image" } as MediaSelection, null],
    [null, null],
  ])("%# %o", (media, expected) => {
    expect(videoSourceOf(media)).toEqual(expected);
  });

  it("proposes <name>-captioned.mp4", () => {
    expect(videoExportName("night one.mp4")).toBe("night one-captioned.mp4");
    expect(videoExportName("a.b.MOV")).toBe("a.b-captioned.mp4");
    expect(videoExportName(".hidden")).toBe(".hidden-captioned.mp4");
  });

  it("reports every new selection to the host after installing it", async () => {
    const bridge = new FakeHostBridge().answer("plugin:video|set_source", null, null);
    installHostBridge(bridge);
    const editor = new FakeEditor();
    const watched = reportingMediaChanges(editor);
    watched.replaceMedia(picked);
    watched.replaceMedia({ ...picked, kind: "image", name: "p.png" });
    await Promise.resolve();
    expect(editor.log).toEqual(["media night one.mp4", "media p.png"]);
    expect(bridge.calls.map((c) => c.args)).toEqual([
      { source: { path: "/home/u/night one.mp4" } },
      { source: null },
    ]);
  });
});

describe("exportVideo", () => {
  let bridge: FakeHostBridge;
  let editor: FakeEditor;
  let canvases: { canvas: ExportCanvas; context: RecordingContext }[];
  const platform = {
    createCanvas(): ExportCanvas {
      const context = new RecordingContext(20);
      const canvas = {
        width: 0,
        height: 0,
        getContext: () => context,
      } as unknown as ExportCanvas;
      canvases.push({ canvas, context });
      return canvas;
    },
  };
  const size = async () => ({ width: 720, height: 1280 });

  beforeEach(() => {
    bridge = new FakeHostBridge();
    installHostBridge(bridge);
    editor = new FakeEditor();
    editor.media = picked;
    canvases = [];
  });
  afterEach(() => installHostBridge(undefined));

  it("draws the layer at the video's size, asks where to save, and shows the notice", async () => {
    bridge
      .answer("plugin:dialog|save", "/out/night one-captioned.mp4")
      .answer("plugin:video|export", null);
    await exportVideo(editor, platform, size);
    expect(canvases).toHaveLength(1);
    expect([canvases[0].canvas.width, canvases[0].canvas.height]).toEqual([720, 1280]);
    // The caption drawing of the PNG export, sized from the video's width: one bar.
    const { context } = canvases[0];
    const bars = context.calls.filter((c) => c.op === "fillRect");
    expect(bars).toHaveLength(1);
    expect(bridge.calls[0].args).toEqual({
      options: {
        defaultPath: "night one-captioned.mp4",
        filters: [{ name: "MP4 Video", extensions: ["mp4"] }],
      },
    });
    expect(bridge.calls[1].cmd).toBe("plugin:video|export");
    // The layer: its head, then the rows the bar was painted in, as the canvas gave them.
    const layer = bridge.calls[1].args as Uint8Array;
    const head = new DataView(layer.buffer, layer.byteOffset, 16);
    const [width, height, top, rows] = [0, 4, 8, 12].map((at) => head.getUint32(at, true));
    expect([width, height]).toEqual([720, 1280]);
    const [, barTop, , barHeight] = bars[0].args as number[];
    expect(top).toBeLessThanOrEqual(barTop);
    expect(top + rows).toBeGreaterThanOrEqual(barTop + barHeight);
    expect(rows).toBeLessThan(1280 / 4);
    expect(context.reads).toEqual([[0, top, 720, rows]]);
    expect(layer.length).toBe(16 + rows * 720 * 4);
    expect(Array.from(layer.subarray(16, 20))).toEqual([0, top & 255, 7, 255]);
    expect(Array.from(layer.subarray(layer.length - 4))).toEqual([
      719 & 255,
      (top + rows - 1) & 255,
      7,
      255,
    ]);
    expect(bridge.calls[1].options).toEqual({
      headers: { path: "%2Fout%2Fnight%20one-captioned.mp4" },
    });
    expect(editor.toasts).toEqual(["/out/night one-captioned.mp4"]);
  });

  it.each([
    [
      "the dialog is cancelled",
      () => bridge.answer("plugin:dialog|save", null),
      ["plugin:dialog|save"],
    ],
    [
      "the host fails or is cancelled",
      () =>
        bridge
          .answer("plugin:dialog|save", "/o.mp4")
          .answer("plugin:video|export", new Error("the export was cancelled")),
      ["plugin:dialog|save", "plugin:video|export"],
    ],
  ])("ends quietly when %s", async (_, arrange, commands) => {
    arrange();
    await exportVideo(editor, platform, size);
    expect(bridge.commands()).toEqual(commands);
    expect(editor.toasts).toEqual([]);
  });

  it("starts one export at a time: a second press while the first waits in its dialog", async () => {
    let answerDialog: (path: string | null) => void = () => {};
    const dialog = new Promise<string | null>((resolve) => (answerDialog = resolve));
    bridge.answer("plugin:dialog|save", () => dialog).answer("plugin:video|export", null);
    const first = exportVideo(editor, platform, size);
    await new Promise((resolve) => setTimeout(resolve, 0));
    const second = exportVideo(editor, platform, size);
    expect(second).toBe(first);
    answerDialog("/out/a.mp4");
    await Promise.all([first, second]);
    expect(bridge.commands()).toEqual(["plugin:dialog|save", "plugin:video|export"]);
    expect(canvases).toHaveLength(1);
    // Once it has ended, the next press starts a new export.
    bridge.answer("plugin:dialog|save", null);
    await exportVideo(editor, platform, size);
    expect(bridge.commands()).toEqual([
      "plugin:dialog|save",
      "plugin:video|export",
      "plugin:dialog|save",
    ]);
  });

  it("sends one layer per set of captions shown together, with the stretches each shows over", async () => {
    editor.overlays = [
      { text: "first", position: 20, start: 1000, end: 2500 },
      { text: "second", position: 50, start: 2000, end: 4000 },
      { text: "first again", position: 80, start: 5000 },
      { text: "never", position: 80, start: 3000, end: 3000 },
      { text: "   ", position: 80, start: 0, end: 9000 },
    ];
    bridge.answer("plugin:dialog|save", "/o.mp4").answer("plugin:video|export", null);
    await exportVideo(editor, platform, size);
    const bytes = bridge.calls[1].args as Uint8Array;
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.length);
    expect(Array.from(bytes.subarray(0, 4))).toEqual([..."QVTL"].map((c) => c.charCodeAt(0)));
    const [version, layers, spans] = [4, 8, 12].map((at) => view.getUint32(at, true));
    expect([version, layers, spans]).toEqual([1, 4, 4]);
    const table = Array.from({ length: spans }, (_, i) => {
      const at = 16 + 24 * i;
      const end = view.getBigUint64(at + 8, true);
      return [
        Number(view.getBigUint64(at, true) / 1000000n),
        end === (1n << 64n) - 1n ? "end" : Number(end / 1000000n),
        view.getUint32(at + 16, true),
        view.getUint32(at + 20, true),
      ];
    });
    expect(table).toEqual([
      [1000, 2000, 0, 0],
      [2000, 2500, 1, 0],
      [2500, 4000, 2, 0],
      [5000, "end", 3, 0],
    ]);
    // Each layer painted on a cleared canvas: its bars, in list order, and nothing else.
    const { context } = canvases[0];
    const painted: string[][] = [];
    for (const call of context.calls) {
      if (call.op === "clearRect") painted.push([]);
      if (call.op === "fillText") painted[painted.length - 1].push(call.args[0] as string);
    }
    expect(painted.map((texts) => texts.join(" "))).toEqual([
      "first",
      "first second",
      "second",
      "first again",
    ]);
    // Then the layers, each with its own head, making up the rest exactly.
    let at = 16 + 24 * spans;
    for (let i = 0; i < layers; i++) {
      const [width, height, , rows] = [0, 4, 8, 12].map((o) => view.getUint32(at + o, true));
      expect([width, height]).toEqual([720, 1280]);
      at += 16 + rows * width * 4;
    }
    expect(at).toBe(bytes.length);
  });

  it("sends a layer of no rows when no timed caption ever shows", async () => {
    editor.overlays = [{ text: "x", position: 50, start: 2000, end: 1000 }];
    bridge.answer("plugin:dialog|save", "/o.mp4").answer("plugin:video|export", null);
    await exportVideo(editor, platform, size);
    const bytes = bridge.calls[1].args as Uint8Array;
    expect(Array.from(new Uint32Array(bytes.slice(0, 16).buffer))).toEqual([720, 1280, 0, 0]);
    expect(bytes.length).toBe(16);
  });

  it("does nothing without a video", async () => {
    editor.media = { ...picked, kind: "image" };
    await exportVideo(editor, platform, size);
    editor.media = null;
    await exportVideo(editor, platform, size);
    expect(canvases).toHaveLength(0);
    expect(bridge.calls).toHaveLength(0);
  });
});
