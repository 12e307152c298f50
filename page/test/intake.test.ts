import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  acceptDrop,
  dragLeave,
  dragOver,
  extensionOf,
  listenForOpenedFiles,
  mediaKindOf,
  OPEN_FILE_EVENT,
  pickMedia,
} from "../src/intake";
import { formatFileSize } from "../src/model";
import { deferred, FakeEditor, FakeHostBridge, installHostBridge } from "./fakes";

describe("formatFileSize", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "2 KB"],
    [2560, "3 KB"], // an exact half goes up
    [1048575, "1024 KB"],
    [1048576, "1.0 MB"],
    [1310720, "1.3 MB"], // 1.25 MB, half up
    [1153433, "1.1 MB"], // 1.09999... stays below the half
    [5 * 1024 ** 3, "5120.0 MB"],
  ])("%d bytes read %j", (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });
});

describe("extensionOf and mediaKindOf", () => {
  it.each([
    ["/p/photo.JPG", "jpg", "image"],
    ["/p/IMG_0001.HEIC", "heic", "image"],
    ["/p/x.heif", "heif", "image"],
    ["/p/archive.tar.mp4", "mp4", "video"],
    ["/p/clip.MoV", "mov", "video"],
    ["/p/clip.m4v", "m4v", "video"],
    ["/p/README", "", null],
    ["/p/trailing.", "", null],
    ["/p/photo.jp-g", "", null],
    ["/p/dir.d/file", "", null],
    ["/p/notes.txt", "txt", null],
    ["/p/picture.svg", "svg", null],
    ["/p/x.constructor", "constructor", null], // only the tables' own entries count
    ["/p/x.mp4 ", "", null],
  ])("%s has extension %j and kind %j", (path, extension, kind) => {
    expect(extensionOf(path)).toBe(extension);
    expect(mediaKindOf(path)).toBe(kind);
  });
});

describe("pickMedia", () => {
  let bridge: FakeHostBridge;
  let editor: FakeEditor;
  beforeEach(() => {
    bridge = new FakeHostBridge();
    installHostBridge(bridge);
    editor = new FakeEditor();
  });
  afterEach(() => installHostBridge(undefined));

  it("asks for one supported file, then its size, and installs the pick", async () => {
    bridge
      .answer("plugin:dialog|open", "/home/ann/Pictures/IMG 1.HEIC")
      .answer("plugin:fs|stat", { isFile: true, size: 2_500_000, mtime: null });
    await pickMedia(editor);

    expect(bridge.calls).toEqual([
      {
        cmd: "plugin:dialog|open",
        args: {
          options: {
            multiple: false,
            directory: false,
            filters: [
              {
                name: "Supported media",
                extensions: [
                  "png",
                  "jpg",
                  "jpeg",
                  "webp",
                  "gif",
                  "heic",
                  "heif",
                  "mp4",
                  "mov",
                  "webm",
                  "m4v",
                ],
              },
            ],
          },
        },
        options: undefined,
      },
      {
        cmd: "plugin:fs|stat",
        args: { path: "/home/ann/Pictures/IMG 1.HEIC" },
        options: undefined,
      },
    ]);
    expect(editor.media).toEqual({
      kind: "image",
      name: "IMG 1.HEIC",
      previewUrl: "asset://localhost/%2Fhome%2Fann%2FPictures%2FIMG%201.HEIC",
      size: 2_500_000,
    });
    expect(editor.media).not.toHaveProperty("revokePreviewUrl");
  });

  it("gives a video kind by extension", async () => {
    bridge.answer("plugin:dialog|open", "/v/a.tar.mp4").answer("plugin:fs|stat", { size: 7 });
    await pickMedia(editor);
    expect(editor.media).toMatchObject({ kind: "video", name: "a.tar.mp4", size: 7 });
  });

  it.each([
    ["the dialog is cancelled", [null], ["plugin:dialog|open"]],
    ["the dialog answers a list", [["/a.png", "/b.png"]], ["plugin:dialog|open"]],
    [
      "the dialog is refused",
      [new Error("Command plugin:dialog|open not allowed by ACL")],
      ["plugin:dialog|open"],
    ],
  ])("changes nothing when %s", async (_name, answers, commands) => {
    bridge.answer("plugin:dialog|open", answers[0]);
    await expect(pickMedia(editor)).resolves.toBeUndefined();
    expect(bridge.commands()).toEqual(commands);
    expect(editor.log).toEqual([]);
  });

  // The host's own sentences for an opened file of another type, or an empty one.
  const OTHER_TYPE =
    "Quorvex opens pictures (PNG, JPEG, WebP, GIF, HEIC, HEIF) and videos (MP4, MOV, WebM, M4V) only.";
  it.each([
    ["an unsupported extension", "/a/notes.txt", undefined, [], `notes.txt: ${OTHER_TYPE}`],
    ["no extension", "/a/picture", undefined, [], `picture: ${OTHER_TYPE}`],
    [
      "refused metadata",
      "/a/b.png",
      new Error("forbidden path: /a/b.png"),
      ["announce b.png"],
      "b.png: It could not be read (forbidden path: /a/b.png).",
    ],
    ["metadata without a size", "/a/b.png", {}, ["announce b.png"], /^b\.png: It could not/],
    ["an empty file", "/a/b.png", { size: 0 }, ["announce b.png"], "b.png: The file is empty."],
  ])("names the file and the reason for %s", async (_name, path, stat, before, refusal) => {
    bridge.answer("plugin:dialog|open", path);
    if (stat !== undefined) bridge.answer("plugin:fs|stat", stat);
    await expect(pickMedia(editor)).resolves.toBeUndefined();
    expect(editor.log.slice(0, -1)).toEqual(before);
    expect(editor.refusals).toHaveLength(1);
    expect(editor.refusals[0]).toMatch(refusal);
    expect(editor.media).toBeNull();
  });

  it("ends quietly without a host bridge", async () => {
    installHostBridge(undefined);
    await expect(pickMedia(editor)).resolves.toBeUndefined();
    expect(editor.log).toEqual([]);
  });

  it("clears the old preview once the dialog answers, and installs after the metadata", async () => {
    const dialog = deferred<unknown>();
    const metadata = deferred<unknown>();
    bridge
      .answer("plugin:dialog|open", () => dialog.promise)
      .answer("plugin:fs|stat", () => metadata.promise);
    const picking = pickMedia(editor);
    dialog.resolve("/x/clip.webm");
    await vi.waitFor(() =>
      expect(bridge.commands()).toEqual(["plugin:dialog|open", "plugin:fs|stat"]),
    );
    expect(editor.log).toEqual(["announce clip.webm"]);
    metadata.resolve({ size: 3 });
    await picking;
    expect(editor.log).toEqual(["announce clip.webm", "media clip.webm"]);
  });

  it("lets a later choice win over a slow one", async () => {
    const metadata = deferred<unknown>();
    bridge
      .answer("plugin:dialog|open", "/x/slow.png")
      .answer("plugin:fs|stat", () => metadata.promise)
      .answer("plugin:dialog|open", "/x/quick.png")
      .answer("plugin:fs|stat", { size: 5 });
    const slow = pickMedia(editor);
    await vi.waitFor(() => expect(bridge.commands()).toHaveLength(2));
    await pickMedia(editor);
    metadata.resolve({ size: 9 });
    await slow;
    expect(editor.log).toEqual(["announce slow.png", "announce quick.png", "media quick.png"]);
  });
});

describe("files opened from outside", () => {
  let bridge: FakeHostBridge;
  let editor: FakeEditor;
  let stop: () => void;
  beforeEach(() => {
    bridge = new FakeHostBridge();
    installHostBridge(bridge);
    editor = new FakeEditor();
    stop = listenForOpenedFiles(editor);
  });
  afterEach(() => {
    stop();
    installHostBridge(undefined);
  });

  const send = (detail: unknown) =>
    window.dispatchEvent(new CustomEvent(OPEN_FILE_EVENT, { detail, cancelable: true }));

  it("takes the path like a pick: size from the host, the host's URL, and acknowledges", async () => {
    bridge.answer("plugin:fs|stat", { size: 2048 });
    expect(send("/home/ann/Videos/trip.MOV")).toBe(false); // cancelled: the host stops resending
    await vi.waitFor(() => expect(editor.log).toEqual(["announce trip.MOV", "media trip.MOV"]));
    expect(bridge.calls).toEqual([
      { cmd: "plugin:fs|stat", args: { path: "/home/ann/Videos/trip.MOV" }, options: undefined },
    ]);
    expect(editor.media).toEqual({
      kind: "video",
      name: "trip.MOV",
      previewUrl: "asset://localhost/%2Fhome%2Fann%2FVideos%2Ftrip.MOV",
      size: 2048,
    });
  });

  it.each([
    ["an unsupported extension", "/a/notes.txt", []],
    ["a refused metadata query", "/a/b.png", ["plugin:fs|stat"]],
  ])("names the file for %s, as a pick does", async (_name, path, commands) => {
    expect(send(path)).toBe(false);
    await vi.waitFor(() => expect(editor.refusals).toHaveLength(1));
    expect(bridge.commands()).toEqual(commands);
    expect(editor.media).toBeNull();
  });

  it("leaves an event without a path, and stops listening when asked", () => {
    expect(send(42)).toBe(true);
    stop();
    expect(send("/a/b.png")).toBe(true);
    expect(bridge.calls).toEqual([]);
  });
});

describe("drag and drop", () => {
  let editor: FakeEditor;
  beforeEach(() => {
    editor = new FakeEditor();
    let n = 0;
    vi.spyOn(URL, "createObjectURL").mockImplementation(() => `blob:quorvex/${++n}`);
  });
  afterEach(() => vi.restoreAllMocks());

  function dragEvent(type: string, files: File[] = []): DragEvent {
    const event = new Event(type, { bubbles: true, cancelable: true }) as DragEvent;
    Object.defineProperty(event, "dataTransfer", { value: { files } });
    return event;
  }
  const file = (name: string, type: string, size = 10) =>
    new File([new Uint8Array(size)], name, { type });

  it("follows the drag with the flag and suppresses each default", () => {
    const events = [dragEvent("dragover"), dragEvent("dragover"), dragEvent("dragleave")];
    dragOver(events[0], editor);
    dragOver(events[1], editor);
    dragLeave(events[2], editor);
    expect(events.map((e) => e.defaultPrevented)).toEqual([true, true, true]);
    expect(editor.log).toEqual(["dragOver true", "dragOver true", "dragOver false"]);
  });

  it.each([
    [
      "a picture",
      [file("beach.jpg", "image/jpeg", 1536)],
      { kind: "image", name: "beach.jpg", size: 1536 },
    ],
    [
      "an SVG picture the dialog would not offer",
      [file("logo.svg", "image/svg+xml")],
      { kind: "image", name: "logo.svg" },
    ],
    [
      "a video",
      [file("clip.mkv", "video/x-matroska", 99)],
      { kind: "video", name: "clip.mkv", size: 99 },
    ],
    [
      "only the first of several",
      [file("a.png", "image/png"), file("b.mp4", "video/mp4")],
      { name: "a.png" },
    ],
  ])("accepts %s through an object URL the page owns", (_name, files, expected) => {
    const event = dragEvent("drop", files);
    acceptDrop(event, editor);
    expect(event.defaultPrevented).toBe(true);
    expect(editor.log).toEqual([
      "dragOver false",
      `announce ${expected.name}`,
      `media ${expected.name}`,
    ]);
    expect(editor.media).toMatchObject({
      ...expected,
      previewUrl: "blob:quorvex/1",
      revokePreviewUrl: true,
    });
    expect(URL.createObjectURL).toHaveBeenCalledWith(files[0]);
  });

  it.each([
    [
      "a text file first, a picture second",
      [file("notes.txt", "text/plain"), file("a.png", "image/png")],
      "notes.txt: Quorvex opens pictures",
    ],
    ["a file without a reported type", [file("mystery", "")], "mystery: Quorvex opens pictures"],
    ["an empty picture", [file("empty.png", "image/png", 0)], "empty.png: The file is empty."],
  ])("refuses %s, naming it", (_name, files, refusal) => {
    const event = dragEvent("drop", files);
    acceptDrop(event, editor);
    expect(event.defaultPrevented).toBe(true);
    expect(editor.refusals).toHaveLength(1);
    expect(editor.refusals[0]).toContain(refusal);
    expect(URL.createObjectURL).not.toHaveBeenCalled();
  });

  it("ignores a drop without a file", () => {
    const event = dragEvent("drop", []);
    acceptDrop(event, editor);
    expect(event.defaultPrevented).toBe(true);
    expect(editor.log).toEqual(["dragOver false"]);
  });
});
