import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  defaultExportName,
  exportPng,
  type ExportCanvas,
  type ExportContext,
  type ExportPlatform,
} from "../src/export";
import type { RowRange } from "../src/png_encoder";
import {
  deferred,
  FakeEditor,
  FakeHostBridge,
  installHostBridge,
  RecordingContext,
  type Deferred,
} from "./fakes";

const PNG_BYTES = [0x89, 0x50, 0x4e, 0x47, 1, 2, 3];

class FakeCanvas implements ExportCanvas {
  width = 300;
  height = 150;
  readonly context = new RecordingContext(20);
  encoded: { type: string; width: number; height: number; painted?: RowRange } | null = null;
  constructor(private readonly result: () => Uint8Array | null) {}
  getContext(): ExportContext {
    return this.context as unknown as ExportContext;
  }
  /** Encodes as the real encoder does: bytes, or a rejection when the canvas yields none. */
  async encodePng(painted?: RowRange): Promise<Uint8Array> {
    this.encoded = { type: "image/png", width: this.width, height: this.height };
    if (painted) this.encoded.painted = painted;
    // A canvas whose pixels may not be read makes the encoder throw.
    const bytes = this.result();
    if (!bytes) throw new Error("the canvas encoded to nothing");
    return bytes;
  }
}

class FakePlatform implements ExportPlatform {
  canvases: FakeCanvas[] = [];
  loads: string[] = [];
  image: Deferred<unknown> | null = null;
  picture = { naturalWidth: 640, naturalHeight: 480 };
  encoding: () => Uint8Array | null = () => new Uint8Array(PNG_BYTES);
  clock = 1_760_000_000_123;
  pictureProblem?: ExportPlatform["pictureProblem"];
  whyNotLoaded?: ExportPlatform["whyNotLoaded"];

  createCanvas(): ExportCanvas {
    const canvas = new FakeCanvas(() => this.encoding());
    this.canvases.push(canvas);
    return canvas;
  }
  async loadImage(url: string) {
    this.loads.push(url);
    if (this.image) await this.image.promise;
    return this.picture as unknown as HTMLImageElement;
  }
  encodePng(canvas: ExportCanvas, painted?: RowRange): Promise<Uint8Array> {
    return (canvas as FakeCanvas).encodePng(painted);
  }
  now(): number {
    return this.clock;
  }
  get canvas(): FakeCanvas {
    return this.canvases[this.canvases.length - 1];
  }
}

describe("exportPng", () => {
  let bridge: FakeHostBridge;
  let editor: FakeEditor;
  let platform: FakePlatform;
  beforeEach(() => {
    bridge = new FakeHostBridge();
    installHostBridge(bridge);
    editor = new FakeEditor();
    platform = new FakePlatform();
  });
  afterEach(() => installHostBridge(undefined));

  const saved = (path: string) =>
    bridge.answer("plugin:dialog|save", path).answer("plugin:fs|write_file", null);

  it("exports the caption layer when no media is chosen", async () => {
    saved("/home/ann/Desktop/mine.png");
    await exportPng(editor, platform);

    const { canvas } = platform;
    // The bar from 914 to 1006.72 and half a line (31.36) around it; painted clipped to those
    // rows, which are all the encoder reads.
    const painted = { top: 882, bottom: 1039 };
    expect(canvas.encoded).toEqual({ type: "image/png", width: 1080, height: 1920, painted });
    expect(canvas.context.calls.map((c) => c.op)).toEqual([
      "save",
      "clip",
      "fillRect",
      "fillText",
      "restore",
    ]);
    expect(canvas.context.calls[1].args).toEqual([0, 882, 1080, 1039 - 882]);
    expect(canvas.context.rects()[0].args.slice(0, 3)).toEqual([0, 914, 1080]);
    expect(platform.loads).toEqual([]);

    expect(
      bridge.calls.map(({ cmd, args }) => [cmd, args instanceof Uint8Array ? [...args] : args]),
    ).toEqual([
      [
        "plugin:dialog|save",
        {
          options: {
            defaultPath: "quor-overlay-1760000000123.png",
            filters: [{ name: "PNG Image", extensions: ["png"] }],
          },
        },
      ],
      ["plugin:fs|write_file", PNG_BYTES],
    ]);
    expect(bridge.calls[1].options).toEqual({
      headers: { path: "%2Fhome%2Fann%2FDesktop%2Fmine.png" },
    });
    expect(editor.log).toEqual([
      "exporting true",
      "toast /home/ann/Desktop/mine.png",
      "exporting false",
    ]);
  });

  it("draws a picture at its natural size under the bars", async () => {
    editor.media = {
      kind: "image",
      name: "p.png",
      previewUrl: "asset://localhost/%2Fp.png",
      size: 1,
    };
    saved("/out.png");
    await exportPng(editor, platform);

    expect(platform.loads).toEqual(["asset://localhost/%2Fp.png"]);
    const { canvas } = platform;
    expect(canvas.encoded).toEqual({ type: "image/png", width: 640, height: 480 });
    expect(canvas.context.calls.map((c) => c.op)).toEqual(["drawImage", "fillRect", "fillText"]);
    expect(canvas.context.calls[0].args).toEqual([
      platform.picture,
      0,
      0,
      640,
      480,
      0,
      0,
      640,
      480,
    ]);
    expect(canvas.context.calls[2].font).toBe(
      '400 29px "Helvetica Neue", Helvetica, Arial, sans-serif, "Noto Color Emoji"',
    );
    expect(editor.toasts).toEqual(["/out.png"]);
  });

  it("draws a large picture band by band, each row once and unscaled", async () => {
    editor.media = { kind: "image", name: "p.jpg", previewUrl: "blob:p", size: 1 };
    platform.picture = { naturalWidth: 4032, naturalHeight: 3024 };
    saved("/big.png");
    await exportPng(editor, platform);

    const draws = platform.canvas.context.calls.filter((c) => c.op === "drawImage");
    expect(draws.length).toBeGreaterThan(1);
    let next = 0;
    for (const { args } of draws) {
      const [source, sx, sy, sw, sh, dx, dy, dw, dh] = args;
      expect([source, sx, sw, dx, dw]).toEqual([platform.picture, 0, 4032, 0, 4032]);
      expect([sy, sh]).toEqual([dy, dh]);
      expect(sy).toBe(next);
      next = (sy as number) + (sh as number);
    }
    expect(next).toBe(3024);
    expect(platform.canvas.encoded).toEqual({
      type: "image/png",
      width: 4032,
      height: 3024,
    });
  });

  it("exports only the layer for a video, whatever its size", async () => {
    editor.media = { kind: "video", name: "v.mp4", previewUrl: "asset://localhost/v", size: 1 };
    saved("/v.png");
    await exportPng(editor, platform);
    expect(platform.loads).toEqual([]);
    expect(platform.canvas.encoded).toMatchObject({ width: 1080, height: 1920 });
    expect(platform.canvas.context.calls.some((c) => c.op === "drawImage")).toBe(false);
  });

  it("paints nothing but the picture when every caption is blank", async () => {
    editor.overlays = [
      { text: "", position: 50 },
      { text: " \t ", position: 70 },
    ];
    saved("/blank.png");
    await exportPng(editor, platform);
    expect(platform.canvas.context.calls).toEqual([]);
    expect(editor.toasts).toEqual(["/blank.png"]);
  });

  it("encodes a path with spaces and non-ASCII letters as a URI component", async () => {
    saved("/home/ann/Été 2026/it's (1)*!~.png");
    await exportPng(editor, platform);
    expect(bridge.calls[1].options?.headers?.path).toBe(
      "%2Fhome%2Fann%2F%C3%89t%C3%A9%202026%2Fit's%20(1)*!~.png",
    );
    expect(editor.toasts).toEqual(["/home/ann/Été 2026/it's (1)*!~.png"]);
  });

  it("ends quietly when the save dialog is cancelled", async () => {
    bridge.answer("plugin:dialog|save", null);
    await expect(exportPng(editor, platform)).resolves.toBeUndefined();
    expect(bridge.commands()).toEqual(["plugin:dialog|save"]);
    expect(editor.log).toEqual(["exporting true", "exporting false"]);
  });

  // Every other failure writes nothing, shows no notice, and says why; `exporting` false last.
  it.each<[string, (p: FakePlatform, b: FakeHostBridge, e: FakeEditor) => void, string[], string]>([
    [
      "the save dialog is refused",
      (_p, b) =>
        b.answer("plugin:dialog|save", new Error("Command plugin:dialog|save not allowed by ACL")),
      ["plugin:dialog|save"],
      "Nothing was exported. The save dialog failed (Command plugin:dialog|save not allowed by ACL).",
    ],
    [
      "the write fails",
      (_p, b) =>
        b
          .answer("plugin:dialog|save", "/ro/x.png")
          .answer("plugin:fs|write_file", new Error("failed to open file")),
      ["plugin:dialog|save", "plugin:fs|write_file"],
      "Nothing was exported. The file could not be written (failed to open file).",
    ],
    [
      "the encoding yields nothing",
      (p) => (p.encoding = () => null),
      [],
      "Nothing was exported. The picture could not be encoded as PNG.",
    ],
    [
      "the encoding is refused",
      (p) =>
        (p.encoding = () => {
          throw new Error("SecurityError");
        }),
      [],
      "Nothing was exported. The picture could not be encoded as PNG.",
    ],
    [
      "the picture cannot be loaded",
      (p, _b, e) => {
        e.media = { kind: "image", name: "x.jpg", previewUrl: "asset://localhost/x", size: 1 };
        p.loadImage = async () => {
          throw new Error("decode failed");
        };
        p.whyNotLoaded = async () => "It is not a picture or a video.";
      },
      [],
      "Nothing was exported. Cannot open \u201cx.jpg\u201d. It is not a picture or a video.",
    ],
    [
      "the picture loaded but drew nothing",
      (p, _b, e) => {
        e.media = { kind: "image", name: "cut.jpg", previewUrl: "asset://localhost/c", size: 9 };
        p.pictureProblem = async () => "The picture is damaged or incomplete.";
      },
      [],
      "Nothing was exported. Cannot open \u201ccut.jpg\u201d. The picture is damaged or incomplete.",
    ],
  ])("says why and writes nothing when %s", async (_name, arrange, commands, message) => {
    arrange(platform, bridge, editor);
    await expect(exportPng(editor, platform)).resolves.toBeUndefined();
    expect(bridge.commands()).toEqual(commands);
    expect(editor.log).toEqual(["exporting true", `export error ${message}`, "exporting false"]);
    expect(editor.toasts).toEqual([]);
  });

  it("exports nothing after the file chosen last was refused, and says why", async () => {
    editor.refuseMedia("notes.txt", "It is not a picture or a video.");
    await exportPng(editor, platform);
    expect(bridge.commands()).toEqual([]);
    expect(platform.canvases).toEqual([]);
    expect(editor.exportErrors).toEqual([
      "Nothing was exported. Cannot open \u201cnotes.txt\u201d. It is not a picture or a video.",
    ]);
  });

  it("proposes a fresh name for every export", async () => {
    saved("/a.png");
    saved("/b.png");
    await exportPng(editor, platform);
    platform.clock += 2500;
    await exportPng(editor, platform);
    const names = bridge.calls
      .filter((c) => c.cmd === "plugin:dialog|save")
      .map((c) => (c.args as { options: { defaultPath: string } }).options.defaultPath);
    expect(names).toEqual(["quor-overlay-1760000000123.png", "quor-overlay-1760000002623.png"]);
  });

  it("draws what stood at the press, not later edits", async () => {
    editor.media = { kind: "image", name: "p.png", previewUrl: "blob:p", size: 1 };
    platform.image = deferred();
    const dialog = deferred<unknown>();
    bridge.answer("plugin:dialog|save", () => dialog.promise).answer("plugin:fs|write_file", null);

    const running = exportPng(editor, platform);
    // Edits while the picture loads and while the save dialog is open.
    editor.overlays = [{ text: "edited while loading", position: 10 }];
    editor.media = { kind: "video", name: "v", previewUrl: "blob:v", size: 1 };
    platform.image.resolve(undefined);
    await new Promise((r) => setTimeout(r, 0));
    editor.overlays = [{ text: "edited in the dialog", position: 90 }];
    dialog.resolve("/chosen.png");
    await running;

    expect(platform.loads).toEqual(["blob:p"]);
    expect(platform.canvas.context.texts().map((t) => t.args[0])).toEqual(["night one in miami"]);
    expect(editor.toasts).toEqual(["/chosen.png"]);
  });

  it("names the default file from the time in whole milliseconds", () => {
    expect(defaultExportName(1700000000000.9)).toBe("quor-overlay-1700000000000.png");
  });
});
