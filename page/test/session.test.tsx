// The document's life in the editor, against a scripted HostBridge: saving, opening projects,
// the unsaved mark the host shows, autosave, and the host's undo and redo commands.

import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CaptionEditor, type EditorServices } from "../src/editor";
import { acceptDrop, dragLeave, dragOver, listenForOpenedFiles, pickMedia } from "../src/intake";
import { readOpenedProject } from "../src/project";
import { AUTOSAVE_DELAY_MS, attachSession, COMMAND_EVENT, Session } from "../src/session";
import {
  FakeHostBridge,
  fire,
  inputValue,
  installHostBridge,
  mount,
  settle,
  setupScratch,
  teardownScratch,
} from "./fakes";

let session: Session;
const services: EditorServices = {
  dragOver,
  dragLeave,
  acceptDrop,
  pickMedia,
  exportPng: vi.fn(async () => {}),
  listenForOpenedFiles,
  attach(editor) {
    session = new Session(editor, {});
    return attachSession(session);
  },
  documentChanged: (_editor, { dirty }) => session.changed(dirty),
};

let root: HTMLElement;
let bridge: FakeHostBridge;

beforeEach(() => {
  bridge = new FakeHostBridge();
  installHostBridge(bridge);
  root = setupScratch();
  mount(<CaptionEditor services={services} />, root);
});
afterEach(() => {
  teardownScratch();
  installHostBridge(undefined);
  vi.useRealTimers();
});

const fields = () => [...root.querySelectorAll<HTMLInputElement>(".field-input")];
const texts = () => fields().map((f) => f.value);
const shownName = () => root.querySelector(".file-drop-name")?.textContent ?? null;
const argsOf = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

/** Sends a command as the host's menu does; whether the page took it, and its result. */
async function command(name: string): Promise<{ taken: boolean; result?: boolean }> {
  const detail: { command: string; result?: Promise<boolean> } = { command: name };
  const event = new CustomEvent(COMMAND_EVENT, { detail, cancelable: true });
  let taken = false;
  let result: boolean | undefined;
  // Inside act(), so that the redraws and effects the command causes have run when it ends.
  await act(async () => {
    taken = !window.dispatchEvent(event);
    result = detail.result ? await detail.result : undefined;
  });
  await settle();
  return { taken, result };
}

const project = (media: unknown = null) => ({
  captions: [
    { text: "one", position: 20 },
    { text: "two", position: 80 },
  ],
  editor: { selectedIndex: 1 },
  media,
});

describe("saving", () => {
  it("asks for a place the first time, then saves there, and clears the unsaved mark", async () => {
    inputValue(fields()[0], "night two");
    await settle();
    bridge
      .answer("plugin:dialog|save", "/home/ann/trip.quorvex")
      .answer("plugin:project|save", null, null);
    expect(await command("save")).toEqual({ taken: true, result: true });
    inputValue(fields()[0], "night three");
    await settle();
    expect(await command("save")).toEqual({ taken: true, result: true });

    expect(argsOf("plugin:dialog|save")).toEqual([
      {
        options: {
          defaultPath: "Untitled.quorvex",
          filters: [{ name: "Quorvex Project", extensions: ["quorvex"] }],
        },
      },
    ]);
    expect(argsOf("plugin:project|save")).toEqual([
      {
        path: "/home/ann/trip.quorvex",
        project: {
          captions: [{ text: "night two", position: 50 }],
          editor: { selectedIndex: 0 },
          media: null,
        },
      },
      {
        path: "/home/ann/trip.quorvex",
        project: {
          captions: [{ text: "night three", position: 50 }],
          editor: { selectedIndex: 0 },
          media: null,
        },
      },
    ]);
    expect(argsOf("plugin:project|set_state")).toEqual([
      { name: null, dirty: true },
      { name: "trip", dirty: false },
      { name: "trip", dirty: true },
      { name: "trip", dirty: false },
    ]);
  });

  it("keeps the unsaved mark when the dialog is cancelled or the write fails", async () => {
    inputValue(fields()[0], "x");
    bridge
      .answer("plugin:dialog|save", null, "/p/a.quorvex")
      .answer("plugin:project|save", new Error("forbidden path: /p/a.quorvex"));
    expect(await command("save-as")).toEqual({ taken: true, result: false });
    expect(await command("save-as")).toEqual({ taken: true, result: false });
    expect(argsOf("plugin:project|set_state")).toEqual([{ name: null, dirty: true }]);
  });
});

describe("opening", () => {
  it("opens a project with its media and captions, as saved, with a fresh history", async () => {
    inputValue(fields()[0], "typed before");
    bridge.answer("plugin:project|ask_to_save", "discard");
    bridge.answer("plugin:dialog|open", "/home/ann/trip.quorvex").answer("plugin:project|read", {
      project: project({ path: "/home/ann/a.jpg", kind: "image" }),
      media: "found",
      mediaSize: 2048,
    });
    expect(await command("open")).toEqual({ taken: true, result: true });
    expect(texts()).toEqual(["one", "two"]);
    expect(shownName()).toBe("a.jpg");
    expect(argsOf("plugin:project|read")).toEqual([{ path: "/home/ann/trip.quorvex" }]);
    expect(argsOf("plugin:project|set_state").at(-1)).toEqual({ name: "trip", dirty: false });
    // Nothing before the open can be undone into the project.
    expect(await command("undo")).toEqual({ taken: true, result: false });
    expect(texts()).toEqual(["one", "two"]);
  });

  it("asks before a project replaces unsaved work: Cancel keeps it, Save saves it first", async () => {
    inputValue(fields()[0], "unsaved");
    await settle();
    const opened = { project: project(), media: "none" };
    bridge
      .answer("plugin:dialog|open", "/p/a.quorvex", "/p/a.quorvex", "/p/a.quorvex")
      .answer("plugin:project|read", opened, opened, opened)
      .answer("plugin:project|ask_to_save", "cancel", "save", "discard")
      .answer("plugin:dialog|save", "/p/mine.quorvex")
      .answer("plugin:project|save", null);
    expect((await command("open")).result).toBe(false);
    expect(texts()).toEqual(["unsaved"]);
    expect((await command("open")).result).toBe(true);
    expect(argsOf("plugin:project|save")).toEqual([
      {
        path: "/p/mine.quorvex",
        project: {
          captions: [{ text: "unsaved", position: 50 }],
          editor: { selectedIndex: 0 },
          media: null,
        },
      },
    ]);
    expect(texts()).toEqual(["one", "two"]);
    inputValue(fields()[0], "again");
    await settle();
    expect((await command("open")).result).toBe(true);
    expect(texts()).toEqual(["one", "two"]);
    expect(argsOf("plugin:project|ask_to_save")).toEqual([
      { name: "Untitled" },
      { name: "Untitled" },
      { name: "a" },
    ]);
  });

  it("asks for media that moved, and opens the captions without it on a cancel", async () => {
    const moved = {
      project: project({ path: "/old/clip.mp4", kind: "video" }),
      media: "missing",
    };
    bridge
      .answer("plugin:dialog|open", "/p/t.quorvex", "/new/clip.mp4", "/p/t.quorvex", null)
      .answer("plugin:project|read", moved, moved)
      .answer("plugin:fs|stat", { size: 10 });
    await command("open");
    expect(shownName()).toBe("clip.mp4");
    expect(root.querySelector(".preview-media")?.getAttribute("src")).toBe(
      "asset://localhost/%2Fnew%2Fclip.mp4",
    );
    const opens = argsOf("plugin:dialog|open") as { options: { title?: string } }[];
    expect(opens[1].options.title).toBe("Locate \u201cclip.mp4\u201d");
    await command("open");
    expect([texts(), shownName()]).toEqual([["one", "two"], null]);
  });

  it("changes nothing when the host refuses the project or answers something off", async () => {
    bridge
      .answer("plugin:dialog|open", "/p/bad.quorvex", "/p/odd.quorvex")
      .answer("plugin:project|read", new Error("damaged"), { project: project(), media: "found" });
    expect((await command("open")).result).toBe(false);
    expect((await command("open")).result).toBe(false);
    expect(texts()).toEqual(["night one in miami"]);
  });

  it("opens a project handed over from outside the window", async () => {
    bridge.answer("plugin:project|read", { project: project(), media: "none" });
    window.dispatchEvent(
      new CustomEvent("quorvex:open-file", { detail: "/d/x.quorvex", cancelable: true }),
    );
    await settle();
    await settle();
    expect(texts()).toEqual(["one", "two"]);
  });
});

describe("undo and redo from the host", () => {
  it("undoes outside the text fields and leaves a focused field's undo to the host", async () => {
    inputValue(fields()[0], "changed");
    fields()[0].focus();
    expect((await command("undo")).taken).toBe(false);
    expect(texts()).toEqual(["changed"]);
    fields()[0].blur();
    expect(await command("undo")).toEqual({ taken: true, result: true });
    expect(texts()).toEqual(["night one in miami"]);
    expect(await command("redo")).toEqual({ taken: true, result: true });
    expect(texts()).toEqual(["changed"]);
  });
});

describe("the host's other commands", () => {
  it("starts Export PNG as its button does, and leaves unknown commands to the host", async () => {
    expect(await command("export-png")).toEqual({ taken: true, result: true });
    expect(services.exportPng).toHaveBeenCalledTimes(1);
    expect((await command("print")).taken).toBe(false);
  });
});

describe("autosave", () => {
  it("writes unsaved work a moment after the last change, and clears it once saved", async () => {
    vi.useFakeTimers();
    inputValue(fields()[0], "a");
    vi.advanceTimersByTime(AUTOSAVE_DELAY_MS / 2);
    inputValue(fields()[0], "ab");
    vi.advanceTimersByTime(AUTOSAVE_DELAY_MS - 1);
    expect(argsOf("plugin:project|autosave")).toEqual([]);
    bridge.answer("plugin:project|autosave", null, null);
    vi.advanceTimersByTime(1);
    expect(argsOf("plugin:project|autosave")).toEqual([
      {
        project: {
          captions: [{ text: "ab", position: 50 }],
          editor: { selectedIndex: 0 },
          media: null,
        },
      },
    ]);
    // Back to the saved state by undo: the recovery file goes.
    const undo = new KeyboardEvent("keydown", { key: "z", ctrlKey: true, bubbles: true });
    fire(document.body, undo);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(argsOf("plugin:project|autosave").at(-1)).toEqual({ project: null });
  });
});

describe("the host's answer to opening a project", () => {
  // Seeded, so a failure repeats.
  let seed = 7;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
  const pick = <T,>(items: T[]): T => items[Math.floor(random() * items.length)];
  const odd = [null, undefined, -1, 1.5, 96, 4, "", "x".repeat(181), [], {}, true, 2 ** 53, NaN];
  function mutate(value: unknown, depth = 0): unknown {
    if (depth > 3 || random() < 0.2) return pick(odd);
    if (Array.isArray(value)) return value.map((v) => (random() < 0.3 ? mutate(v, depth + 1) : v));
    if (value && typeof value === "object") {
      const out: Record<string, unknown> = {};
      for (const [k, v] of Object.entries(value)) {
        if (random() < 0.1) continue;
        out[k] = random() < 0.3 ? mutate(v, depth + 1) : v;
      }
      return out;
    }
    return value;
  }

  it("refuses every hostile variation without throwing, and what it takes keeps the rules", () => {
    const good = { project: project({ path: "/m/a.jpg", kind: "image" }), media: "found" };
    let taken = 0;
    for (let i = 0; i < 3000; i++) {
      const opened = readOpenedProject(mutate(good));
      if (!opened) continue;
      taken++;
      const { captions, editor } = opened.project;
      expect(captions.length).toBeGreaterThan(0);
      expect(editor.selectedIndex).toBeLessThan(captions.length);
      for (const c of captions) {
        expect(Number.isInteger(c.position) && c.position >= 5 && c.position <= 95).toBe(true);
        expect(c.text.length).toBeLessThanOrEqual(180);
      }
    }
    expect(taken).toBeGreaterThan(0);
  });
});

describe("a project's timed captions", () => {
  it("keep their times through the host's answer, and refuse times that are no times", () => {
    const answer = (captions: unknown[]) => ({
      project: {
        captions,
        editor: { selectedIndex: 0 },
        media: { path: "/v/talk.mp4", kind: "video" },
      },
      media: "found",
    });
    const timed = [
      { text: "a", position: 85, start: 500, end: 2000 },
      { text: "b", position: 85, end: 3000 },
      { text: "c", position: 50 },
    ];
    expect(readOpenedProject(answer(timed))?.project.captions).toEqual(timed);
    for (const start of [-1, 1.5, "0:01", 1000 * 3600 * 1000])
      expect(readOpenedProject(answer([{ text: "a", position: 85, start }]))).toBeNull();
  });
});
