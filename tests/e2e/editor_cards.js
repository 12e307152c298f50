// Adding, selecting, editing and removing captions through the real elements.

const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const cards = () => $$(".overlay-card");
const state = () =>
  cards().map((card) => [
    $(".overlay-card-label", card).textContent,
    $(".field-input", card).value,
    $$(".slider-label", card)[1].textContent,
    card.classList.contains("overlay-card--active"),
    $(".overlay-card-delete", card) !== null,
  ]);
const addButton = $$("button").find((b) => b.textContent === "+ Add Text");

// Type into a field the way the keyboard does: through the editing machinery, so the field's
// own limits apply.
async function type(input, text) {
  input.focus();
  input.select();
  document.execCommand("insertText", false, text);
  await nextFrame();
}
async function slide(input, value) {
  input.value = String(value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
  await nextFrame();
}

for (let i = 0; i < 4; i++) {
  addButton.click();
  await nextFrame();
}
t.equal(state(), [
  ["TEXT 1", "night one in miami", "50%", false, false],
  ["TEXT 2", "", "65%", false, true],
  ["TEXT 3", "", "80%", false, true],
  ["TEXT 4", "", "95%", false, true],
  ["TEXT 5", "", "95%", true, true],
], "four adds step down by 15 and stop at 95, each selecting the new card");

// Clicking a card's label selects it; clicking its slider row too.
$(".overlay-card-label", cards()[2]).click();
await nextFrame();
t.equal(state().map((c) => c[3]), [false, false, true, false, false], "label click selects");
$(".slider-row", cards()[1]).click();
await nextFrame();
t.equal(state().map((c) => c[3]), [false, true, false, false, false], "click beside the controls selects");

// Typing and sliding in card 4 leave card 2 selected.
const fourth = cards()[3];
$(".field-input", fourth).click();
await type($(".field-input", fourth), "fourth caption");
$('input[type="range"]', fourth).click();
await slide($('input[type="range"]', fourth), 40);
t.equal(state()[3], ["TEXT 4", "fourth caption", "40%", false, true], "typing and sliding edit card 4");
t.equal(state().map((c) => c[3]), [false, true, false, false, false], "…without selecting it");

// The field admits 180 characters; the slider stays within 5..95.
await type($(".field-input", fourth), "x".repeat(200));
t.equal($(".field-input", cards()[3]).value.length, 180, "text field stops at 180 characters");
await slide($('input[type="range"]', fourth), 200);
t.equal(state()[3][2], "95%", "slider stops at 95");
await slide($('input[type="range"]', fourth), 0);
t.equal(state()[3][2], "5%", "slider stops at 5");
await type($(".field-input", fourth), "fourth caption");

// Add after moving the last caption to 5: the new one lands at 20, whatever is selected.
await slide($('input[type="range"]', cards()[4]), 5);
addButton.click();
await nextFrame();
t.equal(state()[5].slice(0, 2).concat(state()[5][2]), ["TEXT 6", "", "20%"], "add follows the last caption");

// Select card 3 (index 2) of six and remove card 2 (index 1): the selection keeps index 2,
// which now holds what was card 4.
$(".overlay-card-label", cards()[2]).click();
await nextFrame();
$(".overlay-card-delete", cards()[1]).click();
await nextFrame();
t.equal(state().map((c) => c.slice(0, 4)), [
  ["TEXT 1", "night one in miami", "50%", false],
  ["TEXT 2", "", "80%", false],
  ["TEXT 3", "fourth caption", "5%", true],
  ["TEXT 4", "", "5%", false],
  ["TEXT 5", "", "20%", false],
], "removal renumbers the cards and keeps the selection's index");

// Removing the selected last card moves the selection to the new last card.
$(".overlay-card-label", cards()[4]).click();
await nextFrame();
$(".overlay-card-delete", cards()[4]).click();
await nextFrame();
t.equal(state().map((c) => c[3]), [false, false, false, true], "selection clamps to the new last card");

// Remove everything that can be removed: the first card always stays.
while ($(".overlay-card-delete")) {
  $(".overlay-card-delete").click();
  await nextFrame();
}
t.equal(state(), [["TEXT 1", "night one in miami", "50%", true, false]], "the first card stays");

// Every control can be named by a screen reader.
addButton.click();
await nextFrame();
t.equal($$(".field-input, input[type=range], .overlay-card-delete").map((el) => el.getAttribute("aria-label")), [
  "Caption 1 text", "Caption 1 position", "Remove caption 2", "Caption 2 text", "Caption 2 position",
], "accessible names");
