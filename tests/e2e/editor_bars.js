// Caption bars in the live preview: which captions get a bar and where it sits, by the export's
// geometry (here the 1080 × 1920 layer's, scaled to the preview), and the notes of a card whose
// caption the export cannot draw whole.

const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const cards = () => $$(".overlay-card");
const addButton = $$("button").find((b) => b.textContent === "+ Add Text");
async function type(input, text) {
  input.focus();
  input.select();
  if (text === "") document.execCommand("delete");
  else document.execCommand("insertText", false, text);
  await nextFrame();
}
async function slide(input, value) {
  input.value = String(value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
  await nextFrame();
}

addButton.click();
addButton.click();
await nextFrame();
await type($(".field-input", cards()[1]), "   ");
t.equal(cards().length, 3, "three cards");
t.equal($$(".quor-overlay-bar").map((b) => b.textContent), ["night one in miami"],
  "a caption of spaces has no bar, as in the export; an empty one has none");

await type($(".field-input", cards()[0]), "");
t.equal(cards().length, 3, "emptying a caption keeps its card");
t.equal($$(".quor-overlay-bar").length, 0, "…but removes its bar");

// The export's geometry for the layer: font 49 px, lines 62.72 px, padding 15 px; the top is the
// position less half the bar, rounded, then kept inside the picture. The preview shows it at
// its own scale.
const container = $(".preview-container");
const inner = container.clientHeight;
const box = container.getBoundingClientRect();
const scale = (box.height - 2 * container.clientTop) / 1920;
const exportTop = (position, lines) => {
  const height = lines * 62.72 + 30;
  return Math.max(0, Math.min(1920 - height, Math.round((position / 100) * 1920 - height / 2)));
};
await type($(".field-input", cards()[0]), "moving caption");
for (const position of [5, 27, 50, 73, 95]) {
  await slide($('input[type="range"]', cards()[0]), position);
  const bar = $$(".quor-overlay-bar").find((b) => b.textContent === "moving caption");
  const r = bar.getBoundingClientRect();
  const top = r.top - box.top - container.clientTop;
  t.check(Math.abs(top - exportTop(position, 1) * scale) < 0.5,
    `bar top ${top} at ${position}% is the export's ${exportTop(position, 1)} scaled`);
  t.check(Math.abs(r.height - 92.72 * scale) < 0.5, `bar height ${r.height} at ${position}%`);
}
t.check(inner > 0, "the preview has a height");

// A long caption takes at most three lines, as the export draws it, and its card says so.
const longText = "a long caption that certainly needs several lines in a narrow preview bar " + "word ".repeat(15);
await type($(".field-input", cards()[2]), longText);
const tallBar = () => $$(".quor-overlay-bar").at(-1);
t.check(Math.abs(tallBar().getBoundingClientRect().height - 218.16 * scale) < 0.5, "three lines, no more");
t.equal($$(".overlay-card-note", cards()[2]).map((n) => n.textContent), ["Only the first 3 lines fit"], "the card says so");
t.equal($(".overlay-card-count", cards()[2]), null, `no count below 160 characters (${longText.length})`);
await type($(".field-input", cards()[2]), longText + "x".repeat(172 - longText.length));
t.equal($(".overlay-card-count", cards()[2])?.textContent, "172 / 180", "the count from 160 characters on");

// Near the edges the bar is kept inside, as in the export.
await slide($('input[type="range"]', cards()[2]), 5);
t.check(Math.abs(tallBar().getBoundingClientRect().top - box.top - container.clientTop) < 0.5, "a tall bar at 5% starts at the top");
await slide($('input[type="range"]', cards()[2]), 95);
t.check(Math.abs(tallBar().getBoundingClientRect().bottom - (box.bottom - container.clientTop)) < 0.5,
  "a tall bar at 95% ends at the bottom");

// A word wider than the picture: the export cuts it at both edges.
await type($(".field-input", cards()[1]), "#" + "nightoneinmiamiwithfriends".repeat(2));
t.equal($$(".overlay-card-note", cards()[1]).map((n) => n.textContent), ["A word is wider than the picture"],
  "a long hashtag is noted");

// Later bars come later in the tree, so their handles lie over earlier ones.
t.equal($$(".quor-overlay-bar").map((b) => b.textContent),
  ["moving caption", "#" + "nightoneinmiamiwithfriends".repeat(2), longText + "x".repeat(172 - longText.length)],
  "bars in list order");
