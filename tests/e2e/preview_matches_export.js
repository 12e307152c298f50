// What the preview shows is what the exported PNG holds. For a table of captions (short, more
// than three lines, a hashtag wider than the picture, right-to-left text, emoji, bars that
// overlap, the positions 5 and 95, each style preset, and styles of their own: twice the size at
// the left with a coloured outline, a shadow and bold, copied by "Apply to all captions" to a small
// one at the right; the largest text with the widest outline and a shadow, clamped at the bottom;
// the smallest on a light bar) over a picture, a 1080 × 1920 video and the empty layer, the preview
// area is read back from the page (the picture as shown, and the canvas the bars are painted on)
// and compared with the exported PNG scaled down to the same pixels. Styles are set through the
// cards' style sections, by their controls' names, as a user sets them.
//
// Tolerance: the two are the same drawing at two scales, so the bars' fill and edges agree to a
// level or two, but text drawn at 18 px and text drawn at 49 px and then scaled down differ
// along the glyphs' edges (hinting, anti-aliasing), by up to 255 levels in single pixels. Both
// sides are therefore compared as averages over cells of 4 × 4 pixels, premultiplied RGBA (so
// the colour of a transparent pixel does not count): every value within 100 of 255 levels. The
// cases here stay under 95 with either toolkit (93: the emoji over the video's layer with GTK 4);
// the styled ones under 85 (82: the edge of the outlined text at twice the size over the picture,
// an outline being a stroke drawn at two scales like the glyphs it follows). A cell that is flat
// on both sides (its values span at most 4 levels: a bar's fill, the picture away from the
// captions, the inside of a soft shadow) holds no glyph edge and must agree within 4 levels; the
// cases here stay under 1.5 there (the picture's two scalings).
//
// What that sees, measured over the video's layer at the end: a bar 2 % lower (190), one letter
// changed (111 to 119), an outline half as wide (117 to 133), the outline's colour lost (190),
// white text for yellow (205), the text not bold (142 to 146) or 10 % larger (141), no shadow
// under text at twice the size (134), a shadow left at the export's pixels in the preview (16 in
// flat cells) and the standard bar 3 points lighter (8 in flat cells). What it cannot see: at the
// standard size a shadow is a fringe about a pixel wide in the preview, and its loss (63 to 84)
// or its scale (56) is within what text at two sizes differs by; so is an outline within a third
// of its width (12 % against 8 %: up to 100). The large captions with shadows in the table are
// there for that.

const CELL = 4;
const TOLERANCE = 100;
const FLAT_SPREAD = 4;
const FLAT_TOLERANCE = 4;

const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const cards = () => $$(".overlay-card");

// The style a test caption is given through its card's style section, by the controls' names: a
// preset from the menu, then the controls that differ from it. A caption without one gets the
// standard look back ("Classic bar" at 100 %, centred). `keep` starts from the caption's style as it
// is (after "Apply to all captions" on another card) instead of a preset.
const STANDARD = { preset: "Classic bar", size: 100, align: "center" };
const RANGES = { size: "Text size", barOpacity: "Bar opacity", outline: "Outline" };
const COLOURS = { textColour: "Text colour", barColour: "Bar colour", outlineColour: "Outline colour" };
const CHECKS = { shadow: "Shadow", bold: "Bold" };
// What each card was last given here; a new card has the standard look.
const given = [];

async function setStyle(index, wanted = {}) {
  const key = JSON.stringify(wanted);
  if ((given[index] ?? "{}") === key) return;
  const number = index + 1;
  const name = `Caption ${number} style`;
  const card = cards()[index];
  const toggle = $(`button[aria-label="${name}"]`, card);
  toggle.click();
  const group = await t.waitFor(() => $(`[role="group"][aria-label="${name}"]`, card), `the section "${name}"`);
  const control = (label) => $(`[aria-label="${label}"]`, group);
  const presetButton = control("Preset");
  const shownPreset = () => $("span:not([aria-hidden])", presetButton).textContent;
  const look = wanted.keep ? wanted : { ...STANDARD, ...wanted };
  if (look.preset && shownPreset() !== look.preset) {
    presetButton.click();
    const menu = await t.waitFor(() => $('[role="menu"][aria-label="Presets"]', group), `the presets of caption ${number}`);
    $$('[role="menuitemradio"]', menu).find((item) => item.textContent === look.preset).click();
    await t.waitFor(() => !$('[role="menu"]', group) && shownPreset() === look.preset, `${look.preset} on caption ${number}`);
  }
  const changed = async (element, value, event) => {
    if (element.value === value) return;
    element.value = value;
    element.dispatchEvent(new Event(event, { bubbles: true }));
    await nextFrame();
  };
  for (const [field, label] of Object.entries(RANGES)) {
    if (field in look) await changed(control(label), String(look[field]), "input");
  }
  for (const [field, label] of Object.entries(COLOURS)) {
    if (field in look) await changed(control(label), look[field], "input");
  }
  for (const [field, label] of Object.entries(CHECKS)) {
    if (field in look && control(label).checked !== look[field]) {
      control(label).click();
      await nextFrame();
    }
  }
  if ("align" in look) await changed(control("Alignment"), look.align, "change");
  // Anything past a preset, its size and its alignment makes the look a custom one.
  const custom = Object.keys(look).some((k) => !["preset", "size", "align", "applyToAll"].includes(k));
  if (!wanted.keep) t.equal(shownPreset(), custom ? "Custom" : look.preset, `caption ${number}: the preset shown`);
  given[index] = key;
  if (wanted.applyToAll) {
    $$("button", group).find((b) => b.textContent === "Apply to all captions").click();
    await nextFrame();
    t.equal(cards().map((c) => $(".overlay-card-style-name", c).textContent), cards().map(() => shownPreset()),
      `caption ${number}'s look on every card`);
    for (let i = 0; i < cards().length; i++) given[i] = `from ${number}: ${key}`;
  }
  toggle.click();
  await t.waitFor(() => !$(`[role="group"][aria-label="${name}"]`, card), `the section "${name}" to close`);
}

async function setCaptions(captions) {
  while (cards().length < captions.length) {
    $$("button").find((b) => b.textContent === "+ Add Text").click();
    await nextFrame();
  }
  while (cards().length > captions.length) {
    $(".overlay-card-delete", cards().at(-1)).click();
    await nextFrame();
  }
  given.length = Math.min(given.length, captions.length);
  for (const [i, [text, position]] of captions.entries()) {
    const field = $(".field-input", cards()[i]);
    field.focus();
    field.select();
    document.execCommand("insertText", false, text);
    const slider = $('input[type="range"]', cards()[i]);
    slider.value = String(position);
    slider.dispatchEvent(new Event("input", { bubbles: true }));
    await nextFrame();
  }
  for (const [i, [, , style]] of captions.entries()) await setStyle(i, style);
  await nextFrame();
  t.equal(cards().map((c) => $(".field-input", c).value), captions.map(([text]) => text), "captions typed");
}

const fourLines =
  "we drove all night along the coast road with the windows down and the radio loud, " +
  "stopped for coffee at dawn, watched the surfers, and then slept on the beach until noon";
const hashtag = "#" + "nightoneinmiami".repeat(4);
const scenes = [
  { name: "short", captions: [["night one in miami", 50]] },
  { name: "four lines and a long hashtag", captions: [[fourLines, 30], [hashtag, 75]], notes: [["Only the first 3 lines fit"], ["A word is wider than the picture"]] },
  { name: "right-to-left and emoji", captions: [["שלום עולם مرحبا بالعالم", 20], ["party time 🎉🌴 at the beach", 55]], emoji: true },
  { name: "overlapping bars", captions: [["first bar", 48], ["second bar over it", 50], ["third", 53]] },
  { name: "positions 5 and 95", captions: [["at the very top of the picture, two lines or more when it is narrow", 5], ["and one at the very bottom", 95]] },
  // Each preset (the standard one last, chosen back from the menu), on two lines.
  ...["Outlined", "Yellow shadow", "Solid bar", "Black on white", "Classic bar"].map((preset) => ({
    name: preset,
    captions: [["night one in miami, and the coast road at dawn", 45, { preset }]],
  })),
  {
    name: "twice the size at the left, copied to a small one at the right",
    captions: [
      ["twice the size at the left", 30, {
        size: 200, align: "left", textColour: "#ffee00", barColour: "#402060", barOpacity: 60,
        outline: 15, outlineColour: "#2080ff", shadow: true, bold: true, applyToAll: true,
      }],
      ["and this one at the right", 70, { keep: true, size: 70, align: "right" }],
    ],
  },
  {
    name: "the largest and the smallest",
    captions: [
      ["the largest text at the very bottom", 95, {
        preset: "Outlined", size: 300, outline: 25, outlineColour: "#ff3030", shadow: true,
      }],
      ["the smallest at the top", 8, { size: 50, textColour: "#00ff80", barColour: "#ffffff", barOpacity: 25 }],
    ],
  },
];

/**
 * The canvas's RGBA, premultiplied, averaged over cells of `cell` × `cell` pixels, and how far
 * each cell's values spread (the largest of its channels' maximum less minimum).
 */
function cells(context, width, height, cell) {
  const data = context.getImageData(0, 0, width, height).data;
  const columns = Math.ceil(width / cell);
  const rows = Math.ceil(height / cell);
  const sums = new Float64Array(columns * rows * 4);
  const counts = new Float64Array(columns * rows);
  const low = new Float64Array(columns * rows * 4).fill(Infinity);
  const high = new Float64Array(columns * rows * 4).fill(-Infinity);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      const k = Math.floor(y / cell) * columns + Math.floor(x / cell);
      const a = data[i + 3] / 255;
      const pixel = [data[i] * a, data[i + 1] * a, data[i + 2] * a, data[i + 3]];
      for (let c = 0; c < 4; c++) {
        sums[k * 4 + c] += pixel[c];
        low[k * 4 + c] = Math.min(low[k * 4 + c], pixel[c]);
        high[k * 4 + c] = Math.max(high[k * 4 + c], pixel[c]);
      }
      counts[k]++;
    }
  }
  const spread = new Float64Array(counts.length);
  for (let k = 0; k < counts.length; k++) {
    for (let c = 0; c < 4; c++) {
      sums[k * 4 + c] /= counts[k];
      spread[k] = Math.max(spread[k], high[k * 4 + c] - low[k * 4 + c]);
    }
  }
  return { values: sums, spread, columns };
}

async function difference(label, exported, picture) {
  const bars = $(".preview-bars__canvas");
  const { width, height } = bars;
  const preview = document.createElement("canvas");
  preview.width = width;
  preview.height = height;
  const p = preview.getContext("2d", { willReadFrequently: true });
  if (picture) p.drawImage(picture, 0, 0, width, height);
  p.drawImage(bars, 0, 0);

  const file = await t.readImage(exported);
  const bitmap = await createImageBitmap(new Blob([file.bytes], { type: "image/png" }));
  const scaled = document.createElement("canvas");
  scaled.width = width;
  scaled.height = height;
  const s = scaled.getContext("2d", { willReadFrequently: true });
  s.imageSmoothingQuality = "high";
  s.drawImage(bitmap, 0, 0, width, height);

  const a = cells(p, width, height, CELL);
  const b = cells(s, width, height, CELL);
  let worst = 0;
  let worstAt = 0;
  let over = 0;
  let flat = 0;
  let flatCells = 0;
  for (let i = 0; i < a.values.length; i++) {
    const d = Math.abs(a.values[i] - b.values[i]);
    if (d > TOLERANCE / 2) over++;
    if (d > worst) [worst, worstAt] = [d, i];
    if (a.spread[i >> 2] <= FLAT_SPREAD && b.spread[i >> 2] <= FLAT_SPREAD) {
      flat = Math.max(flat, d);
      if ((i & 3) === 0) flatCells++;
    }
  }
  const cell = worstAt >> 2;
  const at = `${(cell % a.columns) * CELL},${Math.floor(cell / a.columns) * CELL}`;
  const text =
    `${label}: ${file.width}x${file.height} scaled to ${width}x${height}: ` +
    `largest difference ${worst.toFixed(1)} at ${at}, ${over} of ${a.values.length} values over ${TOLERANCE / 2}; ` +
    `${flat.toFixed(1)} in ${flatCells} flat cells`;
  t.log(text);
  return { matches: worst <= TOLERANCE && flat <= FLAT_TOLERANCE, text };
}

async function compare(label, exported, picture) {
  const { matches, text } = await difference(label, exported, picture);
  t.check(matches, `the preview matches the export: ${text}`);
}

const media = [
  { name: "the empty layer", pick: null, size: [1080, 1920] },
  { name: "a picture", pick: `${t.fixtures}/picture_800x600.jpg`, size: [800, 600] },
  { name: "a 1080 × 1920 video", pick: `${t.fixtures}/portrait_1080x1920.webm`, size: [1080, 1920] },
];
let n = 0;
for (const item of media) {
  if (item.pick) {
    await t.pick(item.pick);
    t.equal($(".file-drop-problem"), null, `${item.name} is on screen`);
  }
  for (const scene of scenes) {
    await setCaptions(scene.captions);
    if (scene.notes) {
      t.equal(cards().map((c) => $$(".overlay-card-note", c).map((e) => e.textContent)), scene.notes,
        `${item.name}, ${scene.name}: the cards say what the export loses`);
    }
    const path = `${t.tmp}/export-${++n}.png`;
    await t.exportPng(path);
    const file = await t.readImage(path);
    t.equal([file.width, file.height], item.size, `${item.name}, ${scene.name}: the export's size`);
    if (scene.emoji && !item.pick) {
      // Drawn in colour by the emoji face, not as boxes or in black and white: the layer is
      // otherwise black, white and their mixes.
      const coloured = (data) => {
        let n = 0;
        for (let i = 0; i < data.length; i += 4) {
          const [r, g, b, a] = [data[i], data[i + 1], data[i + 2], data[i + 3]];
          if (a > 200 && Math.max(r, g, b) - Math.min(r, g, b) > 80) n++;
        }
        return n;
      };
      const inFile = coloured((await t.decodePng(file.bytes)).data);
      const bars = $(".preview-bars__canvas");
      const inPreview = coloured(bars.getContext("2d").getImageData(0, 0, bars.width, bars.height).data);
      t.check(inFile > 500 && inPreview > 50, `emoji in colour: ${inFile} coloured pixels in the file, ${inPreview} in the preview`);
    }
    const picture = item.pick && !item.pick.endsWith(".webm") ? $("img.preview-media") : null;
    await compare(`${item.name}, ${scene.name}`, path, picture);
  }
}

// The comparison itself catches a wrong preview: the export of each case's captions against a
// preview of the same with one fault of the kind a drawing could have (see the top).
const miami = "night one in miami";
// The drawing sizes a shadow by the context's transform, since a canvas does not scale shadows
// with it; a preview context that reports none keeps the export's sizes.
const shadowNotScaled = (context) => {
  context.getTransform = () => new DOMMatrix();
  return () => delete context.getTransform;
};
const faults = [
  { name: "a bar moved by 2 %", exported: [[miami, 50]], shown: [[miami, 52]] },
  { name: "one letter changed", exported: [[miami, 50]], shown: [["night one in miama", 50]] },
  { name: "an outline half as wide", exported: [[miami, 50, { preset: "Outlined" }]], shown: [[miami, 50, { preset: "Outlined", outline: 6 }]] },
  { name: "the outline's colour lost", exported: [[miami, 50, { preset: "Outlined", outlineColour: "#2080ff" }]], shown: [[miami, 50, { preset: "Outlined" }]] },
  { name: "white text for yellow", exported: [[miami, 50, { preset: "Yellow shadow" }]], shown: [[miami, 50, { preset: "Yellow shadow", textColour: "#ffffff" }]] },
  { name: "the text not bold", exported: [[miami, 50, { preset: "Solid bar" }]], shown: [[miami, 50, { preset: "Solid bar", bold: false }]] },
  { name: "the text 10 % larger", exported: [[miami, 50]], shown: [[miami, 50, { size: 110 }]] },
  { name: "no shadow under large text", exported: [[miami, 50, { preset: "Yellow shadow", size: 200 }]], shown: [[miami, 50, { preset: "Yellow shadow", size: 200, shadow: false }]] },
  { name: "a shadow not scaled to the preview", exported: [["a shadow at the export's size", 50, { preset: "Yellow shadow", size: 200 }]], fault: shadowNotScaled },
  { name: "the bar 3 points lighter", exported: [[miami, 50]], shown: [[miami, 50, { barOpacity: 39 }]] },
];
for (const [i, { name, exported, shown, fault }] of faults.entries()) {
  // A fault of the preview's context is in place before the captions change, so it draws them.
  const undo = fault?.($(".preview-bars__canvas").getContext("2d"));
  await setCaptions(exported);
  const control = `${t.tmp}/control-${i}.png`;
  await t.exportPng(control);
  if (shown) await setCaptions(shown);
  const seen = await difference(name, control, null);
  undo?.();
  t.check(!seen.matches, `the comparison sees ${name}: ${seen.text}`);
}
