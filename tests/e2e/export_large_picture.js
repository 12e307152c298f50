// Export of a 4032 × 3024 picture (a phone photo's size): bars drawn at font size 181, and the
// time from the button press to the notice, with the part spent after the save dialog answered
// (moving the bytes to the host and writing them) printed as a figure. Figures only; no limits.

const $ = (sel) => document.querySelector(sel);
const W = 4032;
const H = 3024;
const source = `${t.tmp}/photo.png`;

// Make a photo-like picture (gradient with fine noise, so it does not compress to nothing) and
// put it on disk through the same commands the page uses.
const canvas = document.createElement("canvas");
canvas.width = W;
canvas.height = H;
const context = canvas.getContext("2d");
const pixels = context.createImageData(W, H);
let seed = 12345;
for (let y = 0; y < H; y++) {
  for (let x = 0; x < W; x++) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    const noise = (seed >>> 24) & 15;
    const i = (y * W + x) * 4;
    pixels.data[i] = (x * 255) / W + noise;
    pixels.data[i + 1] = (y * 255) / H + noise;
    pixels.data[i + 2] = 128 + noise;
    pixels.data[i + 3] = 255;
  }
}
context.putImageData(pixels, 0, 0);
const sourceBytes = new Uint8Array(await (await new Promise((r) => canvas.toBlob(r, "image/png"))).arrayBuffer());
t.queueDialog("save", source);
const confirmed = await HostBridge.invoke("plugin:dialog|save", { options: { defaultPath: "photo.png" } });
await HostBridge.invoke("plugin:fs|write_file", sourceBytes, {
  headers: { path: encodeURIComponent(confirmed), options: "undefined" },
});

t.queueDialog("open", source);
$(".file-drop").click();
await t.waitFor(() => $(".file-drop-name")?.textContent === "photo.png", "the picked photo", 20000);
await t.waitFor(() => $(".preview-media")?.naturalWidth === W, "the photo preview", 20000);

// Press, then note when the save dialog is asked for and when the notice shows.
const out = `${t.tmp}/photo captioned.png`;
t.queueDialog("save", out);
const dialogsBefore = t.dialogRequests().length;
const pressed = performance.now();
$(".btn-primary").click();
let dialogAt = 0;
while (!$(".export-toast")) {
  if (!dialogAt && t.dialogRequests().length > dialogsBefore) dialogAt = performance.now();
  if (performance.now() - pressed > 60000) break;
  await new Promise((resolve) => setTimeout(resolve, 1));
}
const doneAt = performance.now();
t.check($(".export-toast"), "the export finished");
const whole = doneAt - pressed;
const host = doneAt - dialogAt;
t.log(`export of ${W} x ${H}: ${whole.toFixed(0)} ms from press to notice; ` +
  `${host.toFixed(0)} ms after the save dialog (${((100 * host) / whole).toFixed(1)} %) ` +
  `for ${(sourceBytes.length / 1048576).toFixed(1)} MiB source`);

// The result: the photo's size, the bar at font 181 from 1342 to 1681.68.
const blob = await (await fetch(HostBridge.convertFileSrc(out, "asset"))).blob();
t.log(`written PNG: ${(blob.size / 1048576).toFixed(1)} MiB`);
const bitmap = await createImageBitmap(blob);
t.equal([bitmap.width, bitmap.height], [W, H], "exported at the picture's own size");
const probe = document.createElement("canvas");
probe.width = 1;
probe.height = H;
const probeContext = probe.getContext("2d");
probeContext.drawImage(bitmap, 10, 0, 1, H, 0, 0, 1, H);
const column = probeContext.getImageData(0, 0, 1, H).data;
const blue = (y) => column[y * 4 + 2];
t.check(blue(1341) >= 128, `row above the bar untouched (${blue(1341)})`);
t.check(blue(1342) < 100 && blue(1680) < 100, `bar rows darkened (${blue(1342)}, ${blue(1680)})`);
t.check(blue(1682) >= 128, `row below the bar untouched (${blue(1682)})`);
