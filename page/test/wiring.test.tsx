// The editor with the real intake and export behind it, against a scripted HostBridge: what a
// user sees across a whole drop, pick or export.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CaptionEditor, type EditorServices } from "../src/editor";
import { exportPng, type ExportCanvas, type ExportPlatform } from "../src/export";
import { acceptDrop, dragLeave, dragOver, pickMedia } from "../src/intake";
import { attachSession, Session } from "../src/session";
import {
  click,
  deferred,
  FakeHostBridge,
  fire,
  inputValue,
  installHostBridge,
  mount,
  RecordingContext,
  settle,
  setupScratch,
  teardownScratch,
} from "./fakes";

let drawn: RecordingContext[] = [];
const platform: ExportPlatform = {
  createCanvas() {
    const context = new RecordingContext(20);
    drawn.push(context);
    return {
      width: 0,
      height: 0,
      getContext: () => context,
    } as unknown as ExportCanvas;
  },
  encodePng: async () => new Uint8Array([1, 2]),
  loadImage: async () => ({ naturalWidth: 10, naturalHeight: 10 }) as unknown as HTMLImageElement,
  now: () => 42,
};

let session: Session | null = null;
const services: EditorServices = {
  dragOver,
  dragLeave,
  acceptDrop,
  pickMedia,
  exportPng: (editor) => exportPng(editor, platform),
  attach(editor) {
    session = new Session(editor, {});
    return attachSession(session);
  },
  documentChanged: (_editor, { dirty }) => session?.changed(dirty),
};

let root: HTMLElement;
let bridge: FakeHostBridge;
let revoked: string[];

beforeEach(() => {
  drawn = [];
  bridge = new FakeHostBridge();
  installHostBridge(bridge);
  let n = 0;
  revoked = [];
  vi.spyOn(URL, "createObjectURL").mockImplementation(() => `blob:drop-${++n}`);
  vi.spyOn(URL, "revokeObjectURL").mockImplementation((url) => void revoked.push(url));
  root = setupScratch();
  mount(<CaptionEditor services={services} />, root);
});
afterEach(() => {
  teardownScratch();
  installHostBridge(undefined);
  vi.restoreAllMocks();
});

const zone = () => root.querySelector(".file-drop") as HTMLElement;
const exportButton = () => root.querySelector(".btn-primary") as HTMLButtonElement;
/** What the zone and the preview show once the preview's element has loaded. */
const shown = () => {
  const media = root.querySelector(".preview-media");
  if (media) fire(media, new Event(media.tagName === "VIDEO" ? "loadeddata" : "load"));
  return shownNow();
};
const shownNow = () => ({
  name: root.querySelector(".file-drop-name")?.textContent,
  size: root.querySelector(".file-drop-size")?.textContent,
  src: root.querySelector(".preview-media")?.getAttribute("src"),
});

function drag(type: string, ...files: File[]): Event {
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.defineProperty(event, "dataTransfer", { value: { files } });
  return fire(zone(), event);
}
const picture = (name: string, size = 2048) =>
  new File([new Uint8Array(size)], name, { type: "image/png" });

async function pick(path: string, size: number): Promise<void> {
  bridge.answer("plugin:dialog|open", path).answer("plugin:fs|stat", { size });
  click(zone());
  await settle();
}
async function loaded(): Promise<ReturnType<typeof shownNow>> {
  shown();
  await settle();
  return shownNow();
}

describe("intake in the editor", () => {
  it("highlights the zone during a drag until it leaves or drops", () => {
    drag("dragover");
    expect(zone().className).toBe("file-drop file-drop--active");
    drag("dragleave");
    expect(zone().className).toBe("file-drop");
    drag("dragover");
    expect(drag("drop", picture("a.png")).defaultPrevented).toBe(true);
    expect(zone().className).toBe("file-drop file-drop--has-file");
  });

  it("keeps a replaced drop's URL while an undo can bring it back, and never releases a picked one", async () => {
    drag("drop", picture("one.png", 1024));
    expect(await loaded()).toEqual({ name: "one.png", size: "1 KB", src: "blob:drop-1" });

    drag("drop", picture("two.png"));
    await pick("/home/ann/Movies/trip.MOV", 3 * 1024 * 1024);
    expect(await loaded()).toEqual({
      name: "trip.MOV",
      size: "3.0 MB",
      src: "asset://localhost/%2Fhome%2Fann%2FMovies%2Ftrip.MOV",
    });
    expect(root.querySelector(".preview-media")!.tagName).toBe("VIDEO");
    expect(revoked).toEqual([]);

    // Ctrl+Z outside the text fields takes the choices back, one at a time.
    const ctrlZ = () =>
      fire(document.body, new KeyboardEvent("keydown", { key: "z", ctrlKey: true, bubbles: true }));
    ctrlZ();
    expect((await loaded()).name).toBe("two.png");
    ctrlZ();
    expect(await loaded()).toEqual({ name: "one.png", size: "1 KB", src: "blob:drop-1" });
    // A new choice ends what could be redone: the second drop's URL goes, the picked one never.
    await pick("/home/ann/b.png", 10);
    expect(revoked).toEqual(["blob:drop-2"]);
  });

  it("keeps the chosen file when a later pick is cancelled", async () => {
    await pick("/p/keep.jpg", 5000);
    bridge.answer("plugin:dialog|open", null);
    fire(zone(), new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    await settle();
    expect(await loaded()).toEqual({
      name: "keep.jpg",
      size: "5 KB",
      src: "asset://localhost/%2Fp%2Fkeep.jpg",
    });
    // (The title's unsaved mark travels as commands of its own.)
    expect(bridge.commands().filter((c) => !c.startsWith("plugin:project|"))).toEqual([
      "plugin:dialog|open",
      "plugin:fs|stat",
      "plugin:dialog|open",
    ]);
  });

  it.each([
    [
      "a dropped text file",
      () => drag("drop", new File(["x"], "notes.txt", { type: "text/plain" })),
    ],
    ["a picked text file", () => pick("/p/notes.txt", 12)],
  ])(
    "names %s in the zone with the host's reason, in place of the old file",
    async (_n, choose) => {
      await pick("/p/old.jpg", 5000);
      await loaded();
      await choose();
      await settle();
      expect(root.querySelector(".file-drop-problem")?.textContent).toBe(
        "Cannot open \u201cnotes.txt\u201d" +
          "Quorvex opens pictures (PNG, JPEG, WebP, GIF, HEIC, HEIF) and videos (MP4, MOV, WebM, M4V) only.",
      );
      expect(root.querySelector(".preview-media")).toBeNull();
    },
  );
});

describe("export in the editor", () => {
  it("disables the button while it runs and shows the chosen name afterwards", async () => {
    const dialog = deferred<unknown>();
    bridge.answer("plugin:dialog|save", () => dialog.promise).answer("plugin:fs|write_file", null);

    click(exportButton());
    await settle();
    expect([exportButton().textContent, exportButton().disabled]).toEqual(["Exporting...", true]);

    // The rest of the editor stays usable while the dialog is open.
    inputValue(root.querySelector(".field-input") as HTMLInputElement, "changed");
    expect(root.querySelector(".quor-overlay-text")!.textContent).toBe("changed");

    dialog.resolve("/home/ann/Desktop/final name.png");
    await settle();
    expect([exportButton().textContent, exportButton().disabled]).toEqual(["Export PNG", false]);
    expect(root.querySelector(".export-toast__path")!.textContent).toBe("final name.png");
    expect(drawn[0].texts().map((t) => t.args[0])).toEqual(["night one in miami"]);
  });

  it("returns the button after a cancel, with no file and no notice", async () => {
    bridge.answer("plugin:dialog|save", null);
    click(exportButton());
    await settle();
    expect([exportButton().textContent, exportButton().disabled]).toEqual(["Export PNG", false]);
    expect(bridge.commands()).toEqual(["plugin:dialog|save"]);
    expect(root.querySelector(".export-toast")).toBeNull();
  });
});
