// Driven by keyboard_path.sh, which presses Tab, Shift+Tab, Enter and Space in the real window
// as a user without a mouse would, starting from the window's first focus. Every focus change
// is logged as "focus N NAME" (N counts them), and every effect the script waits for is logged.
const nameOf = (element) => {
  if (!element || element === document.body) return "none";
  if (element.classList.contains("file-drop")) return "drop zone";
  return (
    element.getAttribute("aria-label") ||
    element.textContent.trim() ||
    element.tagName
  );
};
let changes = 0;
document.addEventListener("focusin", () =>
  t.log(`focus ${++changes} ${nameOf(document.activeElement)}`),
);
t.equal(
  nameOf(document.activeElement),
  "none",
  "nothing in the page has the focus at first",
);
const cards = () => document.querySelectorAll(".overlay-card").length;
t.log("ready");

// The first caption's look, chosen from the preset menu by keyboard alone.
await t.waitFor(
  () => document.querySelector(".overlay-card-style-name")?.textContent === "Outlined" &&
    document.querySelector('[role="group"]') === null,
  "a preset chosen by keyboard, and the style section closed again",
  30000,
);
t.log("preset Outlined");

// Space and then Enter on "+ Add Text" add a card each.
await t.waitFor(
  () => cards() === 2,
  "Space on + Add Text to add a card",
  30000,
);
t.log("cards 2");
await t.waitFor(
  () => cards() === 3,
  "Enter on + Add Text to add a card",
  30000,
);
t.log("cards 3");
// Enter on "Export PNG" exports through the save dialog, where the script types a name.
const toast = await t.waitFor(
  () => document.querySelector(".export-toast__path"),
  "the export by keyboard",
  60000,
);
t.log(`exported ${toast && toast.textContent}`);
