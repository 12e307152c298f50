import { describe, expect, it } from "vitest";
import {
  editDocument,
  initialDocument,
  type DocumentAction,
  type EditorDocument,
  type MediaSelection,
} from "../src/editor";
import { STANDARD_STYLE, type CaptionStyle } from "../src/caption_style";
import { COALESCE_PAUSE_MS, HISTORY_LIMIT, record, startHistory, undo } from "../src/history";

const picture: MediaSelection = { kind: "image", name: "a.png", previewUrl: "asset://a", size: 1 };

const add: DocumentAction = { type: "edit", action: { type: "add" }, at: 0 };
const type = (index: number, text: string, at: number): DocumentAction => ({
  type: "edit",
  action: { type: "update", index, changes: { text } },
  at,
});
const slide = (index: number, position: number, at: number): DocumentAction => ({
  type: "edit",
  action: { type: "update", index, changes: { position } },
  at,
});
const select = (index: number): DocumentAction => ({
  type: "edit",
  action: { type: "select", index },
  at: 0,
});
const remove = (index: number): DocumentAction => ({
  type: "edit",
  action: { type: "remove", index },
  at: 0,
});
const restyle = (index: number, changes: Partial<CaptionStyle>, at: number): DocumentAction => ({
  type: "edit",
  action: { type: "update", index, changes: { style: { ...STANDARD_STYLE, ...changes } } },
  at,
});
const U: DocumentAction = { type: "undo" };
const R: DocumentAction = { type: "redo" };

/** The captions as "text@position" and the selected index, for compact expectations. */
function view(document: EditorDocument): string {
  const { overlays, selectedIndex } = document.captions;
  const media = document.media ? ` [${document.media.name}]` : "";
  const look = (o: (typeof overlays)[number]) =>
    o.style ? ` ${o.style.size}%${o.style.textColour}` : "";
  return (
    overlays.map((o) => `${o.text}@${o.position}${look(o)}`).join(" | ") +
    ` #${selectedIndex}` +
    media
  );
}

function run(...actions: DocumentAction[]): string[] {
  let history = startHistory(initialDocument);
  return actions.map((action) => view((history = editDocument(history, action)).present));
}

const start = "night one in miami@50 #0";

describe("the editor's history", () => {
  it.each<[string, DocumentAction[], string[]]>([
    [
      "undoes and redoes an add and a removal",
      [add, remove(1), U, U, R, R],
      [
        `${start.slice(0, -3)} | @65 #1`,
        start,
        `night one in miami@50 | @65 #1`,
        start,
        "night one in miami@50 | @65 #1",
        start,
      ],
    ],
    [
      "takes back a burst of typing in one step, the text before it whole",
      [type(0, "n", 0), type(0, "ni", 100), type(0, "nig", 900), U, R],
      ["n@50 #0", "ni@50 #0", "nig@50 #0", start, "nig@50 #0"],
    ],
    [
      "starts a new step after a pause",
      [type(0, "a", 0), type(0, "ab", COALESCE_PAUSE_MS + 1), U, U],
      ["a@50 #0", "ab@50 #0", "a@50 #0", start],
    ],
    [
      "keeps typing in another caption, or a slider move, as steps of their own",
      [add, type(1, "x", 10), slide(1, 70, 20), type(0, "y", 30), U, U, U],
      [
        `${start.slice(0, -3)} | @65 #1`,
        "night one in miami@50 | x@65 #1",
        "night one in miami@50 | x@70 #1",
        "y@50 | x@70 #1",
        "night one in miami@50 | x@70 #1",
        "night one in miami@50 | x@65 #1",
        `${start.slice(0, -3)} | @65 #1`,
      ],
    ],
    [
      "moves a slider in one step per drag",
      [slide(0, 51, 0), slide(0, 52, 16), slide(0, 60, 32), U],
      ["night one in miami@51 #0", "night one in miami@52 #0", "night one in miami@60 #0", start],
    ],
    [
      "makes no step of a selection, and ends a burst with it",
      [add, select(0), type(0, "a", 0), select(1), type(0, "ab", 10), U],
      [
        `${start.slice(0, -3)} | @65 #1`,
        `${start.slice(0, -3)} | @65 #0`,
        "a@50 | @65 #0",
        "a@50 | @65 #1",
        "ab@50 | @65 #1",
        "a@50 | @65 #1",
      ],
    ],
    [
      "drops what could be redone once a new edit is made",
      [add, U, type(0, "z", 0), R],
      [`${start.slice(0, -3)} | @65 #1`, start, "z@50 #0", "z@50 #0"],
    ],
    [
      "undoes the choice of media",
      [{ type: "media", media: picture }, type(0, "q", 0), U, U, R],
      [`${start} [a.png]`, "q@50 #0 [a.png]", `${start} [a.png]`, start, `${start} [a.png]`],
    ],
    [
      "joins a drag of one style control into one step, but not a change of another part",
      [
        restyle(0, { size: 110 }, 0),
        restyle(0, { size: 140 }, 16),
        restyle(0, { size: 140, textColour: "#ff0000" }, 32),
        U,
        U,
      ],
      [
        `${start.slice(0, -3)} 110%#ffffff #0`,
        `${start.slice(0, -3)} 140%#ffffff #0`,
        `${start.slice(0, -3)} 140%#ff0000 #0`,
        `${start.slice(0, -3)} 140%#ffffff #0`,
        start,
      ],
    ],
    [
      "takes a style back to none when it returns to the standard look",
      [restyle(0, { size: 120 }, 0), restyle(0, {}, COALESCE_PAUSE_MS + 1), U],
      [`${start.slice(0, -3)} 120%#ffffff #0`, start, `${start.slice(0, -3)} 120%#ffffff #0`],
    ],
    [
      "ignores undo and redo with nothing to take back or bring again, and edits that change nothing",
      [U, R, remove(0), type(0, "night one in miami", 0), U],
      [start, start, start, start, start],
    ],
  ])("%s", (_, actions, expected) => {
    expect(run(...actions)).toEqual(expected);
  });

  it("starts afresh when another document is loaded", () => {
    let history = startHistory(initialDocument);
    history = editDocument(history, add);
    history = editDocument(history, { type: "load", document: initialDocument });
    expect([history.past.length, history.future.length]).toEqual([0, 0]);
  });

  it("keeps a bounded number of steps", () => {
    let history = startHistory(0);
    for (let i = 1; i <= HISTORY_LIMIT + 50; i++) history = record(history, i);
    expect(history.past.length).toBe(HISTORY_LIMIT);
    for (let i = 0; i < HISTORY_LIMIT + 50; i++) history = undo(history);
    expect(history.present).toBe(50);
  });
});
