import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  CaptionEditor,
  editCaptions,
  initialCaptionState,
  initialDocument,
  type CaptionAction,
  type CaptionState,
  type EditorHandle,
  type EditorServices,
  type MediaSelection,
} from "../src/editor";
import { lastPathComponent, type Overlay } from "../src/model";
import { act } from "preact/test-utils";
import {
  click,
  deferred,
  fire,
  inputValue,
  mount,
  settle,
  setupScratch,
  teardownScratch,
} from "./fakes";

const at = (...positions: number[]): Overlay[] =>
  positions.map((position, i) => ({ text: `c${i}`, position }));

function run(state: CaptionState, ...actions: CaptionAction[]): CaptionState {
  return actions.reduce(editCaptions, state);
}

describe("editCaptions", () => {
  it("starts with the one initial caption, selected", () => {
    expect(initialCaptionState).toEqual({
      overlays: [{ text: "night one in miami", position: 50 }],
      selectedIndex: 0,
    });
  });

  it("adds below the last caption, stopping at 95, and selects the new one", () => {
    let state = initialCaptionState;
    const seen: [number, number][] = [];
    for (let i = 0; i < 4; i++) {
      state = editCaptions(state, { type: "add" });
      const last = state.overlays[state.overlays.length - 1];
      seen.push([last.position, state.selectedIndex]);
      expect(last.text).toBe("");
    }
    expect(seen).toEqual([
      [65, 1],
      [80, 2],
      [95, 3],
      [95, 4],
    ]);
  });

  it.each([
    ["last moved to 88", at(50, 88), 0, 95],
    ["last moved to 5", at(50, 5), 0, 20],
    ["selected caption low, last high", at(90, 10), 0, 25],
    ["selected caption is the last", at(10, 40), 1, 55],
  ])("add with %s follows the last caption", (_name, overlays, selectedIndex, expected) => {
    const state = editCaptions({ overlays, selectedIndex }, { type: "add" });
    expect(state.overlays.map((o) => o.position)).toEqual([
      ...overlays.map((o) => o.position),
      expected,
    ]);
  });

  it.each([
    // captions, selected, removed index, remaining texts, selected after
    ["an earlier card keeps the selection's number", 4, 2, 1, ["c0", "c2", "c3"], 2],
    ["the selected last card moves it to the new last", 3, 2, 2, ["c0", "c1"], 1],
    ["a card after the selection leaves it", 4, 1, 3, ["c0", "c1", "c2"], 1],
    ["the selected middle card keeps the index", 3, 1, 1, ["c0", "c2"], 1],
  ])("removing: %s", (_name, count, selectedIndex, index, texts, selectedAfter) => {
    const overlays = at(...Array.from({ length: count }, (_, i) => 10 + i));
    const state = editCaptions({ overlays, selectedIndex }, { type: "remove", index });
    expect(state.overlays.map((o) => o.text)).toEqual(texts);
    expect(state.selectedIndex).toBe(selectedAfter);
  });

  it.each([
    ["the only caption", initialCaptionState, 0],
    ["the first of several", { overlays: at(10, 20), selectedIndex: 1 }, 0],
    ["an index past the end", { overlays: at(10, 20), selectedIndex: 1 }, 2],
  ])("does not remove %s", (_name, state, index) => {
    expect(editCaptions(state, { type: "remove", index })).toBe(state);
  });

  it("updates only the addressed caption and keeps the text exactly as typed", () => {
    const start: CaptionState = { overlays: at(10, 20, 30), selectedIndex: 0 };
    const state = run(
      start,
      { type: "update", index: 1, changes: { text: "  two  spaces " } },
      { type: "update", index: 1, changes: { position: 77 } },
    );
    expect(state.overlays).toEqual([
      start.overlays[0],
      { text: "  two  spaces ", position: 77 },
      start.overlays[2],
    ]);
    expect(state.overlays[0]).toBe(start.overlays[0]);
    expect(state.selectedIndex).toBe(0);
  });

  it("keeps a caption whose text was emptied", () => {
    const state = run(
      initialCaptionState,
      { type: "add" },
      {
        type: "update",
        index: 0,
        changes: { text: "" },
      },
    );
    expect(state.overlays).toEqual([
      { text: "", position: 50 },
      { text: "", position: 65 },
    ]);
  });
});

describe("lastPathComponent", () => {
  it.each([
    ["/Users/ann/Desktop/quor-overlay-1.png", "quor-overlay-1.png"],
    ["C:\\Users\\ann\\out.png", "out.png"],
    ["/mixed\\dir/sub\\name.png", "name.png"],
    ["plain.png", "plain.png"],
    ["/ends/with/", ""],
    ["C:\\ends\\", ""],
    ["", ""],
  ])("%j gives %j", (path, name) => {
    expect(lastPathComponent(path)).toBe(name);
  });
});

// ---- the rendered view ------------------------------------------------------------------------

interface Harness {
  root: HTMLElement;
  services: { [K in keyof EditorServices]: ReturnType<typeof vi.fn> };
  /** The handle that the view hands its services (captured from the first service call). */
  handle(): EditorHandle;
}

function renderEditor(extra: Partial<EditorServices> = {}): Harness {
  const root = setupScratch();
  let captured: EditorHandle | undefined;
  const capture = (editor: EditorHandle) => {
    captured = editor;
  };
  const services = {
    dragOver: vi.fn((_e: DragEvent, ed: EditorHandle) => capture(ed)),
    dragLeave: vi.fn((_e: DragEvent, ed: EditorHandle) => capture(ed)),
    acceptDrop: vi.fn((_e: DragEvent, ed: EditorHandle) => capture(ed)),
    pickMedia: vi.fn(async (ed: EditorHandle) => capture(ed)),
    exportPng: vi.fn(async (ed: EditorHandle) => capture(ed)),
    ...(extra as Record<string, ReturnType<typeof vi.fn>>),
  };
  mount(<CaptionEditor services={services} />, root);
  return {
    root,
    services,
    handle() {
      if (!captured) fire(dropZone(root), new Event("dragover", { bubbles: true }));
      return captured!;
    },
  };
}

const $ = (root: ParentNode, sel: string) => root.querySelector(sel) as HTMLElement;
const $$ = (root: ParentNode, sel: string) => [...root.querySelectorAll<HTMLElement>(sel)];
const cards = (root: ParentNode) => $$(root, ".overlay-card");
const dropZone = (root: ParentNode) => $(root, ".file-drop");
const button = (root: ParentNode, label: string) =>
  $$(root, "button").find((b) => b.textContent === label) as HTMLButtonElement;
const textField = (card: HTMLElement) => card.querySelector(".field-input") as HTMLInputElement;
const slider = (card: HTMLElement) => card.querySelector('input[type="range"]') as HTMLInputElement;

function describeCards(root: ParentNode) {
  return cards(root).map((card) => ({
    label: $(card, ".overlay-card-label").textContent,
    text: textField(card).value,
    position: $$(card, ".slider-label")[1].textContent,
    active: card.classList.contains("overlay-card--active"),
    removable: card.querySelector(".overlay-card-delete") !== null,
  }));
}

describe("CaptionEditor", () => {
  let h: Harness;
  beforeEach(() => {
    h = renderEditor();
  });
  afterEach(() => {
    teardownScratch();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("shows the initial screen", () => {
    const { root } = h;
    expect(describeCards(root)).toEqual([
      {
        label: "TEXT 1",
        text: "night one in miami",
        position: "50%",
        active: true,
        removable: false,
      },
    ]);
    expect($(root, ".panel-header h1").textContent).toBe("Quorvex");
    expect($(root, ".panel-subtitle").textContent).toBe("Caption Overlay Tool");
    expect($$(dropZone(root), "span").map((s) => s.textContent)).toEqual([
      "+",
      "Drop image or video here",
      "or click to browse",
    ]);
    expect(dropZone(root).className).toBe("file-drop");
    expect(dropZone(root).getAttribute("role")).toBe("button");
    expect(dropZone(root).tabIndex).toBe(0);
    expect($(root, ".preview-container").children[0].className).toBe("checkerboard");
    expect($$(root, ".quor-overlay-bar").map((b) => b.textContent)).toEqual(["night one in miami"]);
    expect($(root, ".export-toast")).toBeNull();
    expect(button(root, "Export PNG").disabled).toBe(false);
    const field = textField(cards(root)[0]);
    expect([field.maxLength, field.placeholder, field.type]).toEqual([
      180,
      "Caption text...",
      "text",
    ]);
    const range = slider(cards(root)[0]);
    expect([range.min, range.max, range.step, range.value]).toEqual(["5", "95", "1", "50"]);
  });

  it("adds, selects and removes cards by clicking them", () => {
    const { root } = h;
    const add = button(root, "+ Add Text");
    click(add);
    click(add);
    click(add);
    expect(describeCards(root).map((c) => [c.label, c.position, c.active, c.removable])).toEqual([
      ["TEXT 1", "50%", false, false],
      ["TEXT 2", "65%", false, true],
      ["TEXT 3", "80%", false, true],
      ["TEXT 4", "95%", true, true],
    ]);

    click($(cards(root)[2], ".overlay-card-label"));
    expect(describeCards(root).map((c) => c.active)).toEqual([false, false, true, false]);

    // Removing card 2 renumbers the cards below it; the selection keeps its number, so what was
    // the fourth card is now the active third.
    inputValue(textField(cards(root)[3]), "fourth");
    click($(cards(root)[1], ".overlay-card-delete"));
    expect(describeCards(root).map((c) => [c.label, c.text, c.position, c.active])).toEqual([
      ["TEXT 1", "night one in miami", "50%", false],
      ["TEXT 2", "", "80%", false],
      ["TEXT 3", "fourth", "95%", true],
    ]);
  });

  describe("keyboard after adding and removing", () => {
    const scrolled: Element[] = [];
    beforeEach(() => {
      scrolled.length = 0;
      vi.spyOn(Element.prototype, "scrollIntoView").mockImplementation(function (this: Element) {
        scrolled.push(this);
      });
    });
    const focusedCard = () =>
      cards(h.root).findIndex((card) => card.contains(document.activeElement));

    it("scrolls a new card into view and focuses its field", () => {
      const { root } = h;
      click(button(root, "+ Add Text"));
      click(button(root, "+ Add Text"));
      expect(document.activeElement).toBe(textField(cards(root)[2]));
      expect(scrolled).toEqual([cards(root)[1], cards(root)[2]]);
    });

    it.each([
      // cards, selected, removed, focused after
      ["an earlier card: the selection keeps its number", 4, 3, 1, 2],
      ["the selected last card: the new last", 3, 2, 2, 1],
      ["a later card: the selection stays", 4, 1, 3, 1],
    ])("removing %s", (_name, count, selected, removed, focused) => {
      const { root } = h;
      for (let i = 1; i < count; i++) click(button(root, "+ Add Text"));
      click($(cards(root)[selected], ".overlay-card-label"));
      textField(cards(root)[0]).focus();
      click($(cards(root)[removed], ".overlay-card-delete"));
      expect(focusedCard()).toBe(focused);
      expect(document.activeElement).toBe(textField(cards(root)[focused]));
      expect(scrolled[scrolled.length - 1]).toBe(cards(root)[focused]);
    });

    it("leaves the focus where it is while typing, sliding and selecting", () => {
      const { root } = h;
      click(button(root, "+ Add Text"));
      const first = textField(cards(root)[0]);
      first.focus();
      inputValue(first, "typed");
      inputValue(slider(cards(root)[1]), "40");
      click($(cards(root)[1], ".overlay-card-label"));
      expect(document.activeElement).toBe(first);
    });
  });

  it("clicking the space around the controls selects the card", () => {
    const { root } = h;
    click(button(root, "+ Add Text"));
    click(cards(root)[0]);
    expect(describeCards(root).map((c) => c.active)).toEqual([true, false]);
    click($(cards(root)[1], ".slider-row"));
    expect(describeCards(root).map((c) => c.active)).toEqual([false, true]);
  });

  it("typing, sliding and clicking the controls edit a card without selecting it", () => {
    const { root } = h;
    click(button(root, "+ Add Text"));
    click(cards(root)[0]);
    const second = cards(root)[1];

    click(textField(second));
    inputValue(textField(second), "hello there");
    click(slider(second));
    inputValue(slider(second), "33");

    expect(describeCards(root)).toEqual([
      {
        label: "TEXT 1",
        text: "night one in miami",
        position: "50%",
        active: true,
        removable: false,
      },
      { label: "TEXT 2", text: "hello there", position: "33%", active: false, removable: true },
    ]);
    expect($$(root, ".quor-overlay-bar").map((b) => b.textContent)).toEqual([
      "night one in miami",
      "hello there",
    ]);
  });

  it("the remove button's click does not select its card", () => {
    const { root } = h;
    click(button(root, "+ Add Text"));
    click(button(root, "+ Add Text"));
    click(cards(root)[0]);
    click($(cards(root)[1], ".overlay-card-delete"));
    expect(describeCards(root).map((c) => [c.label, c.active])).toEqual([
      ["TEXT 1", true],
      ["TEXT 2", false],
    ]);
  });

  it("shows a bar only where the export draws one: none for an empty or blank caption", () => {
    const { root } = h;
    click(button(root, "+ Add Text"));
    click(button(root, "+ Add Text"));
    expect($$(root, ".quor-overlay-bar")).toHaveLength(1);
    inputValue(textField(cards(root)[1]), "   ");
    inputValue(textField(cards(root)[2]), "last");
    inputValue(textField(cards(root)[0]), "");
    expect(cards(root)).toHaveLength(3);
    expect($$(root, ".quor-overlay-bar").map((b) => b.textContent)).toEqual(["last"]);
  });

  describe("what the export will lose", () => {
    // The layer is 1080 wide: lines wrap at 972 px, 97 characters of the test's 10 px.
    const word = (n: number) => "w".repeat(n);
    it.each([
      ["a short caption", "hello", []],
      ["three full lines", [word(90), word(90), word(90)].join(" "), []],
      [
        "a fourth line",
        [word(90), word(90), word(90), word(20)].join(" "),
        ["Only the first 3 lines fit"],
      ],
      ["a word just inside the picture", word(108), []],
      ["a word wider than the picture", `a ${word(109)} b`, ["A word is wider than the picture"]],
      [
        "both",
        [word(120), word(90), word(90), word(90)].join(" "),
        ["Only the first 3 lines fit", "A word is wider than the picture"],
      ],
    ])("notes nothing or what is lost for %s", (_name, text, notes) => {
      const card = cards(h.root)[0];
      inputValue(textField(card), text);
      expect($$(card, ".overlay-card-note").map((n) => n.textContent)).toEqual(notes);
      const described = textField(card).getAttribute("aria-describedby");
      expect(described ? document.getElementById(described)?.textContent : "").toBe(notes.join(""));
    });

    it.each([
      [159, null],
      [160, "160 / 180"],
      [172, "172 / 180"],
      [180, "180 / 180"],
    ])("counts the characters from 160 on (%d)", (length, count) => {
      const card = cards(h.root)[0];
      inputValue(textField(card), "ab ".repeat(60).slice(0, length));
      expect(card.querySelector(".overlay-card-count")?.textContent ?? null).toBe(count);
    });

    it("judges the notes at the picture's size once it is on screen", () => {
      const editor = h.handle();
      const card = cards(h.root)[0];
      inputValue(textField(card), word(60)); // 600 px: inside the layer, wider than 500 px
      expect($$(card, ".overlay-card-note")).toHaveLength(0);
      act(() =>
        editor.replaceMedia({ kind: "image", name: "s.png", previewUrl: "blob:s", size: 9 }),
      );
      const img = $(h.root, "img.preview-media") as HTMLImageElement;
      Object.defineProperty(img, "naturalWidth", { value: 500 });
      Object.defineProperty(img, "naturalHeight", { value: 400 });
      fire(img, new Event("load"));
      return settle().then(() => {
        expect($$(card, ".overlay-card-note").map((n) => n.textContent)).toEqual([
          "A word is wider than the picture",
        ]);
      });
    });
  });

  it("renders the trash icon as drawn", () => {
    click(button(h.root, "+ Add Text"));
    const remove = $(cards(h.root)[1], ".overlay-card-delete") as HTMLButtonElement;
    expect([remove.type, remove.title, remove.children.length]).toEqual(["button", "Remove", 1]);
    const svg = remove.querySelector("svg")!;
    expect(
      [
        "width",
        "height",
        "viewBox",
        "fill",
        "stroke",
        "stroke-width",
        "stroke-linecap",
        "stroke-linejoin",
      ].map((a) => svg.getAttribute(a)),
    ).toEqual(["14", "14", "0 0 24 24", "none", "currentColor", "2", "round", "round"]);
    expect($$(svg, "path").map((p) => p.getAttribute("d"))).toEqual([
      "M3 6h18M8 6V4a2 2 0 0 1 2-2h4a2 2 0 0 1 2 2v2M19 6l-1 14a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2L5 6M10 11v6M14 11v6",
    ]);
  });

  it("gives every control a name that says which caption it belongs to", () => {
    const { root } = h;
    click(button(root, "+ Add Text"));
    const names = (sel: string) => $$(root, sel).map((el) => el.getAttribute("aria-label"));
    expect(names(".field-input")).toEqual(["Caption 1 text", "Caption 2 text"]);
    expect(names('input[type="range"]')).toEqual(["Caption 1 position", "Caption 2 position"]);
    expect(names(".overlay-card-delete")).toEqual(["Remove caption 2"]);
    expect(slider(cards(root)[1]).getAttribute("aria-valuetext")).toBe("65%");
    expect($$(root, "button").map((b) => b.getAttribute("aria-label") ?? b.textContent)).toEqual([
      "Caption 1 style",
      "Remove caption 2",
      "Caption 2 style",
      "+ Add Text",
      "Export PNG",
    ]);
  });

  describe("caption style", () => {
    const named = (root: ParentNode, name: string) =>
      $(root, `[aria-label="${name}"]`) as HTMLInputElement & Pick<HTMLSelectElement, "options">;
    const styleOf = (index: number) => h.handle().current().overlays[index].style;
    const openStyle = (number: number) => click(named(h.root, `Caption ${number} style`));
    const section = (number: number) =>
      named(h.root, `Caption ${number} style`).parentElement!.querySelector(
        '[role="group"]',
      ) as HTMLElement;
    const choosePreset = (number: number, name: string) => {
      click(named(section(number), "Preset"));
      const item = $$(section(number), '[role="menuitemradio"]').find(
        (i) => i.textContent === name,
      );
      click(item!);
    };

    it("opens a card's style section, collapsed at first, as a group named after its caption", () => {
      const toggle = named(h.root, "Caption 1 style");
      expect(toggle.getAttribute("aria-expanded")).toBe("false");
      expect($(h.root, '[role="group"]')).toBeNull();
      click(toggle);
      expect(toggle.getAttribute("aria-expanded")).toBe("true");
      const group = section(1);
      expect(group.getAttribute("aria-label")).toBe("Caption 1 style");
      expect(toggle.getAttribute("aria-controls")).toBe(group.id);
      const names = $$(group, "input, select, button").map(
        (el) => el.getAttribute("aria-label") ?? el.textContent,
      );
      expect(names).toEqual([
        "Preset",
        "Text size",
        "Text colour",
        "Bold",
        "Bar colour",
        "Bar opacity",
        "Outline",
        "Outline colour",
        "Shadow",
        "Alignment",
        "Font",
        "Apply to all captions",
      ]);
      expect(named(group, "Preset").textContent).toContain("Classic bar");
      // Opening it is no edit: the caption keeps the standard look, and has no style.
      expect(styleOf(0)).toBeUndefined();
      click(toggle);
      expect($(h.root, '[role="group"]')).toBeNull();
    });

    it("sets each part of the look from its control, and the standard look again drops the style", () => {
      openStyle(1);
      const group = section(1);
      inputValue(named(group, "Text size"), "150");
      inputValue(named(group, "Text colour"), "#FF2020");
      inputValue(named(group, "Bar opacity"), "0");
      inputValue(named(group, "Outline"), "8");
      inputValue(named(group, "Outline colour"), "#20ff20");
      click(named(group, "Bold"));
      click(named(group, "Shadow"));
      const align = named(group, "Alignment");
      align.value = "right";
      fire(align, new Event("change", { bubbles: true }));
      expect(styleOf(0)).toEqual({
        size: 150,
        textColour: "#ff2020",
        barColour: "#000000",
        barOpacity: 0,
        outline: 8,
        outlineColour: "#20ff20",
        shadow: true,
        bold: true,
        align: "right",
        font: "",
      });
      expect(named(group, "Bar opacity").getAttribute("aria-valuetext")).toBe("No bar");
      expect(named(group, "Preset").textContent).toContain("Custom");
      expect(named(h.root, "Caption 1 style").textContent).toContain("Custom");
      // Clicks in the section do not select its card, as the text field's do not.
      click(button(h.root, "+ Add Text"));
      click(section(1));
      expect(describeCards(h.root).map((c) => c.active)).toEqual([false, true]);

      choosePreset(1, "Classic bar");
      // The size and the alignment are the user's; the preset set the rest.
      expect(styleOf(0)).toMatchObject({ size: 150, align: "right", barOpacity: 42, outline: 0 });
      inputValue(named(section(1), "Text size"), "100");
      const back = named(section(1), "Alignment");
      back.value = "center";
      fire(back, new Event("change", { bubbles: true }));
      expect(styleOf(0)).toBeUndefined();
      expect(h.handle().current().overlays[0]).toEqual({
        text: "night one in miami",
        position: 50,
      });
    });

    it("keeps two changes of the look that come before the view redraws", () => {
      openStyle(1);
      const size = named(section(1), "Text size");
      const align = named(section(1), "Alignment");
      act(() => {
        size.value = "160";
        size.dispatchEvent(new Event("input", { bubbles: true }));
        align.value = "left";
        align.dispatchEvent(new Event("change", { bubbles: true }));
      });
      expect(styleOf(0)).toMatchObject({ size: 160, align: "left" });
    });

    it("chooses a preset from its menu by keyboard, and Escape closes it", () => {
      openStyle(1);
      const presetButton = named(section(1), "Preset");
      fire(presetButton, new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true }));
      const menu = $(section(1), '[role="menu"]');
      expect(menu.getAttribute("aria-label")).toBe("Presets");
      const items = $$(menu, '[role="menuitemradio"]');
      expect(items.map((i) => [i.textContent, i.getAttribute("aria-checked")])).toEqual([
        ["Classic bar", "true"],
        ["Outlined", "false"],
        ["Yellow shadow", "false"],
        ["Solid bar", "false"],
        ["Black on white", "false"],
      ]);
      expect(document.activeElement).toBe(items[0]);
      fire(menu, new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true }));
      fire(menu, new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true }));
      expect(document.activeElement).toBe(items[2]);
      fire(menu, new KeyboardEvent("keydown", { key: "ArrowUp", bubbles: true }));
      fire(menu, new KeyboardEvent("keydown", { key: "ArrowUp", bubbles: true }));
      fire(menu, new KeyboardEvent("keydown", { key: "ArrowUp", bubbles: true }));
      expect(document.activeElement).toBe(items[4]); // round from the first to the last
      fire(menu, new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
      expect($(section(1), '[role="menu"]')).toBeNull();
      expect(document.activeElement).toBe(presetButton);
      expect(styleOf(0)).toBeUndefined();

      choosePreset(1, "Yellow shadow");
      expect(styleOf(0)).toMatchObject({
        textColour: "#ffd60a",
        shadow: true,
        bold: true,
        barOpacity: 0,
      });
      expect($(section(1), '[role="menu"]')).toBeNull();
      expect(named(section(1), "Preset").textContent).toContain("Yellow shadow");
    });

    it("applies one caption's look to every caption, as one step an undo takes back", () => {
      click(button(h.root, "+ Add Text"));
      click(button(h.root, "+ Add Text"));
      openStyle(2);
      choosePreset(2, "Solid bar");
      click(button(section(2), "Apply to all captions"));
      const looks = h
        .handle()
        .current()
        .overlays.map((o) => o.style?.barColour);
      expect(looks).toEqual(["#e4405f", "#e4405f", "#e4405f"]);
      expect(h.handle().undo()).toBe(true);
      expect(
        h
          .handle()
          .current()
          .overlays.map((o) => o.style?.barColour),
      ).toEqual([undefined, "#e4405f", undefined]);
    });

    it("offers the families the host has for the caption's letters, asked once per text", async () => {
      vi.useFakeTimers();
      teardownScratch();
      const fontFamilies = vi.fn(async (text: string) =>
        text === "nightoneinmiami" ? ["DejaVu Sans", "Nimbus Sans"] : [],
      );
      h = renderEditor({ fontFamilies });
      openStyle(1);
      await act(async () => {
        vi.advanceTimersByTime(300);
      });
      await settle();
      const font = named(section(1), "Font");
      expect([...font.options].map((o) => [o.value, o.textContent])).toEqual([
        ["", "Standard"],
        ["DejaVu Sans", "DejaVu Sans"],
        ["Nimbus Sans", "Nimbus Sans"],
      ]);
      expect(fontFamilies).toHaveBeenCalledWith("nightoneinmiami");
      font.value = "Nimbus Sans";
      fire(font, new Event("change", { bubbles: true }));
      expect(styleOf(0)?.font).toBe("Nimbus Sans");
      // A text no family covers keeps the chosen one, marked as not there.
      inputValue(textField(cards(h.root)[0]), "שלום 🎉");
      await act(async () => {
        vi.advanceTimersByTime(300);
      });
      await settle();
      expect(fontFamilies).toHaveBeenLastCalledWith("שלום");
      expect([...named(section(1), "Font").options].map((o) => o.textContent)).toEqual([
        "Standard",
        "Nimbus Sans (not available)",
      ]);
    });
  });

  describe("drop zone", () => {
    const key = (key: string, repeat = false) =>
      fire(
        dropZone(h.root),
        new KeyboardEvent("keydown", { key, repeat, bubbles: true, cancelable: true }),
      );

    it("opens the picker on click and on Enter or Space, suppressing the key's default", async () => {
      click(dropZone(h.root));
      await settle();
      const keys: Event[] = [];
      for (const name of ["Enter", " ", "a", "Tab"]) {
        keys.push(key(name));
        await settle();
      }
      expect(keys.map((e) => e.defaultPrevented)).toEqual([true, true, false, false]);
      expect(h.services.pickMedia).toHaveBeenCalledTimes(3);
    });

    it("opens one dialog for a held key, and none while a pick waits for its dialog", async () => {
      const dialog = deferred<void>();
      h.services.pickMedia.mockImplementationOnce(() => dialog.promise);
      // Holding Enter: the first press, then repeats, each with its default suppressed.
      const held = [key("Enter"), key("Enter", true), key("Enter", true), key(" ", true)];
      expect(held.map((e) => e.defaultPrevented)).toEqual([true, true, true, true]);
      // The pick still waits: neither a click nor a fresh press starts another.
      click(dropZone(h.root));
      key(" ");
      await settle();
      expect(h.services.pickMedia).toHaveBeenCalledTimes(1);

      dialog.resolve();
      await settle();
      // The key is still held after the dialog closed: its repeats pick nothing.
      key("Enter", true);
      await settle();
      expect(h.services.pickMedia).toHaveBeenCalledTimes(1);
      click(dropZone(h.root));
      await settle();
      expect(h.services.pickMedia).toHaveBeenCalledTimes(2);
    });

    it("takes picks again after one failed", async () => {
      h.services.pickMedia.mockImplementationOnce(async () => {
        throw new Error("refused");
      });
      key("Enter");
      await settle();
      key("Enter");
      await settle();
      expect(h.services.pickMedia).toHaveBeenCalledTimes(2);
    });

    it("hands drag events to intake", () => {
      const zone = dropZone(h.root);
      for (const type of ["dragover", "dragleave", "drop"]) {
        fire(zone, new Event(type, { bubbles: true, cancelable: true }));
      }
      expect(h.services.dragOver).toHaveBeenCalledTimes(1);
      expect(h.services.dragLeave).toHaveBeenCalledTimes(1);
      expect(h.services.acceptDrop).toHaveBeenCalledTimes(1);
    });

    it("reflects the drag-over flag and the chosen media", async () => {
      const editor = h.handle();
      act(() => editor.setDragOver(true));
      expect(dropZone(h.root).className).toBe("file-drop file-drop--active");
      act(() =>
        editor.replaceMedia({ kind: "image", name: "beach.jpg", previewUrl: "blob:a", size: 1536 }),
      );
      expect(dropZone(h.root).className).toBe("file-drop file-drop--active file-drop--has-file");
      const info = () =>
        $$(dropZone(h.root), ".file-drop-info span").map((s) => [s.className, s.textContent]);
      // Busy until the preview shows the picture.
      expect(info()).toEqual([
        ["file-drop-name", "beach.jpg"],
        ["file-drop-size file-drop-busy", "Loading…"],
      ]);
      expect(dropZone(h.root).getAttribute("aria-busy")).toBe("true");
      fire($(h.root, "img.preview-media"), new Event("load"));
      await settle();
      expect(info()).toEqual([
        ["file-drop-name", "beach.jpg"],
        ["file-drop-size", "2 KB"],
      ]);
      expect(dropZone(h.root).getAttribute("aria-busy")).toBeNull();
      act(() => editor.setDragOver(false));
      expect(dropZone(h.root).className).toBe("file-drop file-drop--has-file");
    });

    it("clears the old preview at once for a new file, and names a refused one", async () => {
      const editor = h.handle();
      act(() =>
        editor.replaceMedia({ kind: "image", name: "a.jpg", previewUrl: "blob:a", size: 1 }),
      );
      fire($(h.root, "img.preview-media"), new Event("load"));
      await settle();
      act(() => void editor.announceMedia("IMG_0001.HEIC"));
      expect($(h.root, ".preview-container img")).toBeNull();
      expect($(h.root, ".preview-pending .preview-pending__spinner")).not.toBeNull();
      expect($(h.root, ".file-drop-name").textContent).toBe("IMG_0001.HEIC");
      act(() => editor.refuseMedia("notes.txt", "It is not a picture or a video."));
      const problem = $(h.root, ".file-drop-problem");
      expect([problem.getAttribute("role"), problem.textContent]).toEqual([
        "alert",
        "Cannot open \u201cnotes.txt\u201dIt is not a picture or a video.",
      ]);
      expect(dropZone(h.root).className).toContain("file-drop--refused");
      // No media: the preview is the layer's again, with its bars.
      expect($(h.root, ".checkerboard")).not.toBeNull();
      expect($$(h.root, ".quor-overlay-bar")).toHaveLength(1);
    });

    it("says why a chosen file that failed to show cannot be shown, keeping the captions", async () => {
      const inspect = vi.fn(async () => "The picture is damaged or incomplete.");
      teardownScratch();
      h = renderEditor({ inspectPreview: inspect });
      const editor = h.handle();
      inputValue(textField(cards(h.root)[0]), "kept");
      act(() =>
        editor.replaceMedia({ kind: "image", name: "cut.jpg", previewUrl: "blob:c", size: 5 }),
      );
      fire($(h.root, "img.preview-media"), new Event("error"));
      await settle();
      expect(inspect).toHaveBeenCalledWith(expect.anything(), expect.anything(), true);
      expect($(h.root, ".file-drop-problem").textContent).toBe(
        "Cannot open \u201ccut.jpg\u201dThe picture is damaged or incomplete.",
      );
      expect($$(h.root, ".quor-overlay-bar")).toHaveLength(0);
      expect(textField(cards(h.root)[0]).value).toBe("kept");
    });
  });

  describe("media", () => {
    const dropped = (url: string): MediaSelection => ({
      kind: "image",
      name: "d.png",
      previewUrl: url,
      size: 1,
      revokePreviewUrl: true,
    });
    const picked = (url: string, kind: "image" | "video" = "image"): MediaSelection => ({
      kind,
      name: "p",
      previewUrl: url,
      size: 1,
    });

    it("releases an object URL the page made once no undo or redo can bring it back", () => {
      const revoke = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
      const editor = h.handle();
      const steps: [() => unknown, string[]][] = [
        [() => editor.replaceMedia(dropped("blob:one")), []],
        [() => editor.replaceMedia(dropped("blob:two")), []],
        [() => editor.replaceMedia(picked("asset://localhost/a")), []],
        [() => editor.undo(), []],
        [() => editor.undo(), []],
        // A new choice drops what was left to redo: "two" and the picked file.
        [() => editor.replaceMedia(dropped("blob:three")), ["blob:two"]],
        // A document of its own starts a fresh history: nothing can come back.
        [() => editor.loadDocument(initialDocument), ["blob:one", "blob:three"]],
      ];
      for (const [step, revoked] of steps) {
        revoke.mockClear();
        act(() => void step());
        expect(revoke.mock.calls.map((c) => c[0]).sort()).toEqual(revoked);
      }
    });

    it("shows the media an undo or a redo brings back, and a refused file's place is a step", () => {
      const editor = h.handle();
      const name = () => $(h.root, ".file-drop-name")?.textContent ?? null;
      act(() => editor.replaceMedia(picked("asset://localhost/a", "image")));
      act(() => editor.refuseMedia("notes.txt", "It is not a picture or a video."));
      expect(name()).toContain("notes.txt");
      act(() => void editor.undo());
      expect([name(), editor.current().media?.previewUrl, editor.current().refused]).toEqual([
        "p",
        "asset://localhost/a",
        null,
      ]);
      act(() => void editor.redo());
      expect(editor.current().media).toBeNull();
    });

    it("previews a picture or a video in place of the checkerboard", async () => {
      const editor = h.handle();
      const container = () => $(h.root, ".preview-container");
      act(() => editor.replaceMedia(picked("asset://localhost/x.png")));
      const img = container().children[0] as HTMLImageElement;
      fire(img, new Event("load"));
      await settle();
      expect([img.tagName, img.className, img.alt, img.getAttribute("src")]).toEqual([
        "IMG",
        "preview-media",
        "Preview",
        "asset://localhost/x.png",
      ]);
      act(() => editor.replaceMedia(picked("asset://localhost/x.mp4", "video")));
      const video = container().children[0] as HTMLVideoElement;
      Object.defineProperty(video, "videoWidth", { value: 320 });
      Object.defineProperty(video, "videoHeight", { value: 240 });
      fire(video, new Event("loadeddata"));
      await settle();
      expect([
        video.tagName,
        video.className,
        video.controls,
        video.autoplay,
        video.loop,
        video.muted,
      ]).toEqual(["VIDEO", "preview-media", true, false, false, false]);
      expect(video.getAttribute("src")).toBe("asset://localhost/x.mp4");
      expect(container().querySelector(".checkerboard")).toBeNull();
      const bars = container().children[1];
      expect(bars.className).toBe("preview-bars");
      expect([...bars.children].map((c) => c.className)).toEqual([
        "preview-bars__canvas",
        "quor-overlay-bar",
      ]);
    });
  });

  describe("export notice", () => {
    it("shows the file in its folder, and says so when it cannot", async () => {
      const show = vi.fn(async (_path: string) => {
        throw "no file manager here";
      });
      teardownScratch();
      h = renderEditor({ showInFolder: show });
      const editor = h.handle();
      act(() => editor.showExportToast("/home/ann/Pictures/out.png"));
      click(button(h.root, "Show in Folder"));
      await settle();
      expect(show).toHaveBeenCalledWith("/home/ann/Pictures/out.png");
      const problem = $(h.root, ".export-toast__problem");
      expect([problem.getAttribute("role"), problem.textContent]).toEqual([
        "alert",
        "The folder could not be shown (no file manager here).",
      ]);
    });

    const toastTexts = () =>
      $$(h.root, ".export-toast > div").map((d) => [d.className, d.textContent]);

    it("shows the written file's name and hides 4200 ms after the last export", () => {
      vi.useFakeTimers();
      const editor = h.handle();
      act(() => editor.showExportToast("/home/ann/Pictures/first.png"));
      const toast = $(h.root, ".export-toast");
      expect([toast.getAttribute("role"), toast.getAttribute("aria-live")]).toEqual([
        "status",
        "polite",
      ]);
      expect(toastTexts()).toEqual([
        ["export-toast__title", "Export complete"],
        ["export-toast__message", "Hey your files have been exported successfully."],
        ["export-toast__path", "first.png"],
      ]);
      expect(h.root.querySelector(".app-layout")!.firstElementChild).toBe(toast);

      act(() => void vi.advanceTimersByTime(3000));
      act(() => editor.showExportToast("C:\\out\\second.png"));
      act(() => void vi.advanceTimersByTime(4199));
      expect(toastTexts()[2]).toEqual(["export-toast__path", "second.png"]);
      act(() => void vi.advanceTimersByTime(1));
      expect($(h.root, ".export-toast")).toBeNull();
      expect(vi.getTimerCount()).toBe(0);
    });

    it("restarts the full time for a second notice of the same path", () => {
      vi.useFakeTimers();
      const editor = h.handle();
      act(() => editor.showExportToast("/a/same.png"));
      act(() => void vi.advanceTimersByTime(4000));
      act(() => editor.showExportToast("/a/same.png"));
      act(() => void vi.advanceTimersByTime(4000));
      expect($(h.root, ".export-toast")).not.toBeNull();
      expect(vi.getTimerCount()).toBe(1);
      act(() => void vi.advanceTimersByTime(200));
      expect($(h.root, ".export-toast")).toBeNull();
    });
  });

  describe("export button", () => {
    it("starts the export, and reads Exporting... while disabled", () => {
      const exportButton = () => $(h.root, ".btn-primary") as HTMLButtonElement;
      click(exportButton());
      expect(h.services.exportPng).toHaveBeenCalledTimes(1);
      const editor = h.handle();
      act(() => editor.setExporting(true));
      expect([exportButton().textContent, exportButton().disabled]).toEqual(["Exporting...", true]);
      act(() => editor.setExporting(false));
      expect([exportButton().textContent, exportButton().disabled]).toEqual(["Export PNG", false]);
    });

    it("does not start a second export while one runs, even before the redraw", () => {
      const exportButton = $(h.root, ".btn-primary");
      click(exportButton);
      h.handle().setExporting(true); // no redraw yet: the button is still enabled in the DOM
      exportButton.dispatchEvent(new MouseEvent("click", { bubbles: true }));
      expect(h.services.exportPng).toHaveBeenCalledTimes(1);
    });

    it("hands the export the captions and media as they stand", () => {
      const { root } = h;
      click(button(root, "+ Add Text"));
      inputValue(textField(cards(root)[1]), "two");
      const editor = h.handle();
      expect(editor.current()).toEqual({
        overlays: [
          { text: "night one in miami", position: 50 },
          { text: "two", position: 65 },
        ],
        media: null,
        refused: null,
        selectedIndex: 1,
      });
      act(() => editor.refuseMedia("notes.txt", "It is not a picture or a video."));
      expect(editor.current().refused).toEqual({
        name: "notes.txt",
        reason: "It is not a picture or a video.",
      });
    });
  });
});
