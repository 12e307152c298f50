// Caption bars in the live preview: which captions get a bar, and where the bar sits.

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
t.equal($$(".quor-overlay-bar").map((b) => JSON.stringify(b.textContent)), [
  JSON.stringify("night one in miami"),
  JSON.stringify("   "),
], "a caption of spaces has a bar, an empty one has none");
const spaceBar = $$(".quor-overlay-bar")[1].getBoundingClientRect();
// White space collapses, so what shows is the bar's own padding: an empty-looking bar.
t.equal(Math.round(spaceBar.height), 10, "the bar of spaces shows as its padding");

await type($(".field-input", cards()[0]), "");
t.equal(cards().length, 3, "emptying a caption keeps its card");
t.equal($$(".quor-overlay-bar").length, 1, "…but removes its bar");

// The bar's top is its position in percent of the container's inner height, then it is moved
// up by half its own height, so its centre sits at the position.
await type($(".field-input", cards()[0]), "moving caption");
const container = $(".preview-container");
const inner = container.clientHeight;
const box = container.getBoundingClientRect();
const borderTop = container.clientTop;
for (const position of [5, 27, 50, 73, 95]) {
  await slide($('input[type="range"]', cards()[0]), position);
  const bar = $$(".quor-overlay-bar").find((b) => b.textContent === "moving caption");
  t.equal(bar.style.top, `${position}%`, `inline top at ${position}`);
  const top = parseFloat(getComputedStyle(bar).top);
  t.check(Math.abs(top - (position / 100) * inner) < 0.5,
    `computed top ${top} is ${position}% of ${inner}`);
  const r = bar.getBoundingClientRect();
  const centre = (r.top + r.bottom) / 2 - box.top - borderTop;
  t.check(Math.abs(centre - (position / 100) * inner) < 1, `bar centre ${centre} at ${position}%`);
}

// A long caption wraps inside the bar over as many lines as it needs.
const longText = "a long caption that certainly needs several lines in a narrow preview bar " + "word ".repeat(20);
await type($(".field-input", cards()[2]), longText);
const tallBar = () => $$(".quor-overlay-bar").at(-1);
t.check(tallBar().getBoundingClientRect().height > 4 * 16, "a long caption wraps over several lines");

// Near the edges nothing is clamped: the tall bar reaches past the container and is cut off.
await slide($('input[type="range"]', cards()[2]), 5);
t.check(tallBar().getBoundingClientRect().top < box.top, "a tall bar at 5% starts above the container");
await slide($('input[type="range"]', cards()[2]), 95);
t.check(tallBar().getBoundingClientRect().bottom > box.bottom, "a tall bar at 95% ends below the container");
t.equal(getComputedStyle(container).overflow, "hidden", "the container cuts them off");

// Later bars come later in the tree, so they paint over earlier ones.
t.equal($$(".quor-overlay-bar").map((b) => b.textContent), ["moving caption", "   ", longText], "bars in list order");
