// Export in the initial state: a transparent 1080 × 1920 layer holding one full-width bar, saved
// where the scripted save dialog says, then the notice for 4200 ms.

const $ = (sel) => document.querySelector(sel);
const exportButton = () => $(".btn-primary");
const out = `${t.tmp}/caption layer é.png`;


// A cancelled dialog writes nothing and shows nothing.
t.queueDialog("save", null);
exportButton().click();
await t.waitFor(() => t.dialogRequests().length === 1, "the first save dialog");
await t.waitFor(() => exportButton().textContent === "Export PNG" && !exportButton().disabled, "the button back after a cancel");
t.equal($(".export-toast"), null, "no notice after a cancel");

// The real export.
t.queueDialog("save", out);
exportButton().click();
// The view redraws on a microtask after the click; drawing and encoding take far longer.
for (let i = 0; i < 3; i++) await Promise.resolve();
t.equal([exportButton().textContent, exportButton().disabled], ["Exporting...", true], "button while exporting");
// The moments the notice appears and goes, taken by an observer as the page changes: the
// scenario's own steps between them (reading the file back) can take longer than the notice
// lasts on a busy machine, so looking at a given time would judge the machine, not the page.
let shownAt = 0;
let goneAt = 0;
const toastWatch = new MutationObserver(() => {
  const shown = $(".export-toast") !== null;
  if (!shownAt && shown) shownAt = performance.now();
  else if (shownAt && !goneAt && !shown) goneAt = performance.now();
});
toastWatch.observe(document.body, { childList: true, subtree: true });
await t.waitFor(() => $(".export-toast"), "the notice");
t.equal([exportButton().textContent, exportButton().disabled], ["Export PNG", false], "button after the export");
t.equal([...document.querySelectorAll(".export-toast > div")].map((d) => d.textContent), [
  "Export complete",
  "Hey your files have been exported successfully.",
  "caption layer é.png",
], "notice texts");
t.equal(getComputedStyle($(".export-toast__title")).textTransform, "uppercase", "title in capitals");

const requests = t.dialogRequests();
t.equal(requests.length, 2, "two save dialogs");
for (const options of requests) {
  t.check(/^quor-overlay-\d{13}\.png$/.test(options.defaultPath), `default name ${options.defaultPath}`);
  t.equal(options.filters, [{ name: "PNG Image", extensions: ["png"] }], "save filter");
}
t.check(requests[0].defaultPath !== requests[1].defaultPath, "each export proposes its own name");

// The file: PNG, 1080 × 1920, transparent but for the bar from y = 914 to 1006.72.
const png = await t.readImage(out);
t.equal([...png.bytes.slice(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], "PNG signature");
t.equal([png.width, png.height], [1080, 1920], "layer size");
const alpha = (x, y) => png.data[(y * png.width + x) * 4 + 3];
const rowAlphas = (y) => {
  const seen = new Set();
  for (let x = 0; x < png.width; x++) seen.add(alpha(x, y));
  return seen;
};
const badRows = [];
for (let y = 0; y < png.height; y++) {
  if (y >= 914 && y <= 1006) continue;
  const values = rowAlphas(y);
  if (values.size !== 1 || !values.has(0)) badRows.push(y);
}
t.equal(badRows.slice(0, 5), [], "everything outside the bar is fully transparent");
for (const y of [914, 930, 960, 990, 1005]) {
  for (const x of [0, 20, 1079]) {
    t.check(Math.abs(alpha(x, y) - 107) <= 1, `bar alpha at ${x},${y} is ${alpha(x, y)}`);
  }
}
t.check(alpha(0, 1006) > 0 && alpha(0, 1006) < 107, `the bar's last, partly covered row (${alpha(0, 1006)})`);
let white = 0;
let whiteOutsideCentre = 0;
for (let y = 914; y <= 1006; y++) {
  for (let x = 0; x < png.width; x++) {
    const i = (y * png.width + x) * 4;
    if (png.data[i] > 240 && png.data[i + 1] > 240 && png.data[i + 2] > 240 && png.data[i + 3] > 240) {
      white++;
      if (x < 200 || x > 880) whiteOutsideCentre++;
    }
  }
}
t.check(white > 500, `white text pixels inside the bar (${white})`);
t.equal(whiteOutsideCentre, 0, "the text is centred");

// The notice goes 4200 ms after it appeared. A timer never fires early, so the lower bound
// holds however loaded the machine is; how late it went is only logged.
await t.waitFor(() => goneAt, "the notice to go", 20000);
toastWatch.disconnect();
const shownFor = goneAt - shownAt;
t.check(shownFor >= 4100, `the notice stays 4.2 s (${Math.round(shownFor)} ms)`);
t.log(`the notice showed for ${Math.round(shownFor)} ms`);
