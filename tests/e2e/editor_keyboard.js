// Keyboard polish: a new card comes into view with its field focused; removing a card puts the
// keys in the card then selected; holding Enter or Space on the drop zone opens one dialog, and
// a pick waiting for its dialog starts no other.

const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const cards = () => $$(".overlay-card");
const addButton = $$("button").find((b) => b.textContent === "+ Add Text");
const controls = $(".controls-panel");
const inView = (element) => {
  const box = element.getBoundingClientRect();
  const panel = controls.getBoundingClientRect();
  return box.top >= panel.top - 0.5 && box.bottom <= panel.bottom + 0.5;
};

// Adds until the list is taller than the column; each new card is shown and takes the keys.
for (let i = 0; i < 7; i++) {
  addButton.click();
  await nextFrame();
  const card = cards()[cards().length - 1];
  t.check(document.activeElement === $(".field-input", card), `card ${cards().length}: its field has the focus`);
  t.check(inView(card), `card ${cards().length} is scrolled into view`);
}
t.check(controls.scrollHeight > controls.clientHeight, "the column scrolls by now");
// The keys type into the new card.
document.execCommand("insertText", false, "typed at once");
await nextFrame();
t.equal($(".field-input", cards()[7]).value, "typed at once", "typing goes to the new card");

// Remove card 4 while card 6 is selected: the selection keeps its number, now card 5's text.
$(".overlay-card-label", cards()[5]).click();
await nextFrame();
$(".overlay-card-delete", cards()[3]).click();
await nextFrame();
t.equal(cards().length, 7, "one card fewer");
t.check(cards()[5].classList.contains("overlay-card--active"), "the sixth card is selected");
t.check(document.activeElement === $(".field-input", cards()[5]), "its field has the focus");
t.check(inView(cards()[5]), "and it is in view");
// Removing the selected last card selects and focuses the new last one.
$(".overlay-card-label", cards()[6]).click();
await nextFrame();
$(".overlay-card-delete", cards()[6]).click();
await nextFrame();
t.check(document.activeElement === $(".field-input", cards()[5]), "after removing the last card, the new last has the focus");

// Holding Enter on the drop zone: one press, then the key's repeats.
const zone = $(".file-drop");
zone.focus();
const key = (name, repeat) =>
  zone.dispatchEvent(new KeyboardEvent("keydown", { key: name, repeat, bubbles: true, cancelable: true }));
t.queueDialog("open", null);
const cancelled = [key("Enter", false), key("Enter", true), key("Enter", true), key(" ", true)];
t.equal(cancelled, [false, false, false, false], "every press and repeat has its default suppressed");
// While that pick waits for its dialog, a click and a fresh Space start nothing.
zone.click();
key(" ", false);
await t.sleep(300);
t.equal(t.dialogRequests().length, 1, "one dialog for the held key, the click and the second press");

// The key still held after that dialog was closed: its repeats open nothing.
await t.sleep(200);
key("Enter", true);
key("Enter", true);
await t.sleep(300);
t.equal(t.dialogRequests().length, 1, "no dialog from repeats after the first one closed");

// A fresh press opens the picker again.
t.queueDialog("open", null);
key(" ", false);
await t.waitFor(() => t.dialogRequests().length === 2, "the second dialog");
await t.sleep(200);
t.equal(t.dialogRequests().length, 2, "exactly one more");
