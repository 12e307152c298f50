// Driven by edit_keys.sh, which presses the Edit menu's key equivalents in the real window. The
// caption field has the focus; each step waits for the keys' effect on it.
const field = document.querySelector("input.field-input");
field.focus();
field.setSelectionRange(field.value.length, field.value.length);
t.log("ready");

// Ctrl+A then Ctrl+X: the whole caption goes to the clipboard and the field is empty.
await t.waitFor(
  () => field.value === "",
  "select all + cut to empty the field",
  20000,
);
t.log("cut done");
// Ctrl+V twice: the caption comes back, twice.
await t.waitFor(
  () => field.value === "night one in miami",
  "the first paste",
  20000,
);
t.log("first paste done");
await t.waitFor(
  () => field.value === "night one in miaminight one in miami",
  "the second paste",
  20000,
);
t.log("paste done");
// Ctrl+Z: the last paste is undone.
await t.waitFor(() => field.value === "night one in miami", "undo", 20000);
t.log("undo done");
// Ctrl+plus and Ctrl+minus change nothing: the page has no zoom keys. The "!" typed after them
// shows they were handled; a frame later any zoom would show in the viewport's size.
await t.waitFor(
  () => field.value === "night one in miami!",
  "the key sent after the zoom keys",
  20000,
);
await new Promise((resolve) =>
  requestAnimationFrame(() => requestAnimationFrame(resolve)),
);
t.equal(
  [innerWidth, innerHeight],
  [1100, 750],
  "no zoom: the viewport keeps its CSS size",
);
t.equal(document.activeElement, field, "the field kept the focus");
