// Driven by colour_chooser.sh with a real pointer and keys: a caption's "Text colour" opens the
// toolkit's own colour dialog (the web view's chooser); a swatch chosen there becomes the
// caption's text colour, and the preview draws it. A second opening is cancelled with Escape and
// changes nothing. The dialog's life (open, choose, close, again) must log no GLib warning.
const $ = (sel, root = document) => root.querySelector(sel);
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

$('[aria-label="Caption 1 style"]').click();
await nextFrame();
const input = $('[role="group"][aria-label="Caption 1 style"] [aria-label="Text colour"]');
t.equal(input.value, "#ffffff", "the standard text colour at first");
const at = () => {
  const r = input.getBoundingClientRect();
  return `${Math.round(r.left + r.width / 2)} ${Math.round(r.top + r.height / 2)} ${innerHeight}`;
};
t.log(`colour ${at()}`);
await t.waitFor(() => input.value !== "#ffffff", "a colour chosen in the dialog", 60000);
const chosen = input.value;
t.check(/^#[0-9a-f]{6}$/.test(chosen), `the input holds a colour (${chosen})`);
// What the editor holds, as a project would save it, and what the preview draws: the bar's
// text in the chosen colour somewhere on the preview's canvas.
await nextFrame();
const canvas = $(".preview-bars__canvas");
const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
const [r, g, b] = [1, 3, 5].map((i) => parseInt(chosen.slice(i, i + 2), 16));
let drawn = 0;
for (let i = 0; i < data.length; i += 4)
  if (data[i + 3] === 255 && Math.abs(data[i] - r) + Math.abs(data[i + 1] - g) + Math.abs(data[i + 2] - b) < 12) drawn++;
t.check(drawn > 20, `the preview draws the text in ${chosen} (${drawn} pixels)`);
t.log(`chosen ${chosen} ${at()}`);
// After the second dialog is cancelled, the script's Tab moves on from the colour input.
const bold = $('[role="group"][aria-label="Caption 1 style"] [aria-label="Bold"]');
await t.waitFor(() => document.activeElement === bold, "Tab to Bold after the cancelled dialog", 60000);
t.equal(input.value, chosen, "a cancelled dialog leaves the colour as it was");
