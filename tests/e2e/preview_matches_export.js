// What the preview shows is what the exported PNG holds. For a table of captions (short, more
// than three lines, a hashtag wider than the picture, right-to-left text, emoji, bars that
// overlap, the positions 5 and 95) over a picture, a 1080 × 1920 video and the empty layer, the
// preview area is read back from the page (the picture as shown, and the canvas the bars are
// painted on) and compared with the exported PNG scaled down to the same pixels.
//
// Tolerance: the two are the same drawing at two scales, so the bars' fill and edges agree to a
// level or two, but text drawn at 18 px and text drawn at 49 px and then scaled down differ
// along the glyphs' edges (hinting, anti-aliasing), by up to 255 levels in single pixels. Both
// sides are therefore compared as averages over cells of 4 × 4 pixels, premultiplied RGBA (so
// the colour of a transparent pixel does not count): every value within 100 of 255 levels. The
// cases here stay under 80 with either toolkit; a bar 2 % lower, or one letter of a caption
// changed, differs by more than 120 (both checked at the end), and a line more or less, another
// wrap, a bar of another height or place differ so over whole rows of cells.

const CELL = 4;
const TOLERANCE = 100;

const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const cards = () => $$(".overlay-card");

async function setCaptions(captions) {
  while (cards().length < captions.length) {
    $$("button").find((b) => b.textContent === "+ Add Text").click();
    await nextFrame();
  }
  while (cards().length > captions.length) {
    $(".overlay-card-delete", cards().at(-1)).click();
    await nextFrame();
  }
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
];

/** The canvas's RGBA, premultiplied, averaged over cells of `cell` × `cell` pixels. */
function cells(context, width, height, cell) {
  const data = context.getImageData(0, 0, width, height).data;
  const columns = Math.ceil(width / cell);
  const rows = Math.ceil(height / cell);
  const sums = new Float64Array(columns * rows * 4);
  const counts = new Float64Array(columns * rows);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      const k = Math.floor(y / cell) * columns + Math.floor(x / cell);
      const a = data[i + 3] / 255;
      sums[k * 4] += data[i] * a;
      sums[k * 4 + 1] += data[i + 1] * a;
      sums[k * 4 + 2] += data[i + 2] * a;
      sums[k * 4 + 3] += data[i + 3];
      counts[k]++;
    }
  }
  for (let k = 0; k < counts.length; k++) for (let c = 0; c < 4; c++) sums[k * 4 + c] /= counts[k];
  return { values: sums, columns };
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
  for (let i = 0; i < a.values.length; i++) {
    const d = Math.abs(a.values[i] - b.values[i]);
    if (d > TOLERANCE / 2) over++;
    if (d > worst) [worst, worstAt] = [d, i];
  }
  const cell = worstAt >> 2;
  const at = `${(cell % a.columns) * CELL},${Math.floor(cell / a.columns) * CELL}`;
  const text =
    `${label}: ${file.width}x${file.height} scaled to ${width}x${height}: ` +
    `largest difference ${worst.toFixed(1)} at ${at}, ${over} of ${a.values.length} values over ${TOLERANCE / 2}`;
  t.log(text);
  return { worst, text };
}

async function compare(label, exported, picture) {
  const { worst, text } = await difference(label, exported, picture);
  t.check(worst <= TOLERANCE, `the preview matches the export: ${text}`);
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

// The comparison itself catches a wrong preview: the export against a preview whose bar sits
// 2 % lower is far off.
await setCaptions([["night one in miami", 50]]);
const control = `${t.tmp}/control.png`;
await t.exportPng(control);
await setCaptions([["night one in miami", 52]]);
const moved = await difference("a bar moved by 2 %", control, null);
t.check(moved.worst > TOLERANCE, `the comparison sees a bar moved by 2 %: ${moved.text}`);
await setCaptions([["night one in miama", 50]]);
const letter = await difference("one letter changed", control, null);
t.check(letter.worst > TOLERANCE, `the comparison sees one letter changed: ${letter.text}`);
