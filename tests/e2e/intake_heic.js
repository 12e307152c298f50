// A HEIC picture, a phone camera's own format, which the web view cannot decode by itself: picked
// through the open dialog it previews at its natural size and exports like the same picture as
// JPEG. One that only claims to be HEIC is named as one that cannot be shown, as a broken JPEG
// is, and its export says why it wrote nothing.

const $ = (sel) => document.querySelector(sel);
const exportButton = () => $(".btn-primary");

async function preview(width, height, what) {
  await t.waitFor(() => $("img.preview-media")?.naturalWidth === width, `${what} to preview`, 20000);
  const img = $("img.preview-media");
  t.equal([img.naturalWidth, img.naturalHeight], [width, height], `${what} at its natural size`);
  await img.decode().catch((e) => t.check(false, `${what} decodes: ${e}`));
}

// The HEIC: name and size of the file itself, the picture at 800 × 600.
await t.pick(`${t.fixtures}/picture_800x600.heic`);
t.equal($(".file-drop-size").textContent, "15 KB", "the HEIC file's own size");
await preview(800, 600, "the HEIC");
await t.exportPng(`${t.tmp}/from heic.png`);
const fromHeic = await t.readImage(`${t.tmp}/from heic.png`);

// Its JPEG twin, made from the same source, exported the same way.
await t.pick(`${t.fixtures}/picture_800x600.jpg`);
await preview(800, 600, "the JPEG twin");
await t.exportPng(`${t.tmp}/from jpeg.png`);
const fromJpeg = await t.readImage(`${t.tmp}/from jpeg.png`);

t.equal([fromHeic.width, fromHeic.height], [800, 600], "the HEIC exports at its own size");
// Two lossy codecs of one source: close everywhere, never far anywhere.
let sum = 0;
let worst = 0;
for (let i = 0; i < fromHeic.data.length; i++) {
  const d = Math.abs(fromHeic.data[i] - fromJpeg.data[i]);
  sum += d;
  if (d > worst) worst = d;
}
const mean = sum / fromHeic.data.length;
t.log(`HEIC export against the JPEG twin's: mean difference ${mean.toFixed(2)}, largest ${worst}`);
t.check(fromHeic.data.length === fromJpeg.data.length && mean < 1 && worst <= 40,
  `the HEIC export matches the JPEG twin's (mean ${mean.toFixed(2)}, largest ${worst})`);
// A file that claims HEIC but does not decode: named with the reason, no picture, and the
// export says why, without asking where to save.
const broken = `${t.tmp}/broken.heic`;
t.queueDialog("save", broken);
const confirmed = await HostBridge.invoke("plugin:dialog|save", { options: { defaultPath: "broken.heic" } });
const junk = new Uint8Array(4000);
junk.set([0, 0, 0, 24, ..."ftypheic".split("").map((c) => c.charCodeAt(0))]);
for (let i = 24; i < junk.length; i++) junk[i] = (i * 37) & 255;
await HostBridge.invoke("plugin:fs|write_file", junk, {
  headers: { path: encodeURIComponent(confirmed), options: "undefined" },
});
await t.pick(broken);
t.equal($(".file-drop-problem .file-drop-name")?.textContent, "Cannot open \u201cbroken.heic\u201d", "the broken HEIC is named");
t.log("broken HEIC:", $(".file-drop-reason")?.textContent);
t.check($(".file-drop-reason")?.textContent, "with a reason");
t.equal($("img.preview-media:not(.preview-media--pending)"), null, "no picture for a broken HEIC");
const dialogs = t.dialogRequests().length;
exportButton().click();
await t.waitFor(() => $(".export-error"), "the export to end", 10000);
await t.waitFor(() => !exportButton().disabled, "the button to be back", 10000);
t.equal(t.dialogRequests().length, dialogs, "no save dialog for a picture that cannot load");
t.equal(exportButton().textContent, "Export PNG", "the button is back");
t.check($(".export-error")?.textContent.startsWith("Nothing was exported. Cannot open \u201cbroken.heic\u201d. "),
  `the export says why: ${$(".export-error")?.textContent}`);
