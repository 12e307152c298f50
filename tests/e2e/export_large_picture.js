// Export of a 4032 × 3024 photo (a phone photo's size, JPEG with sensor-like noise): the PNG has
// exactly the photo's pixels outside the bar, is darkened by the bar inside it (font size 181,
// rows 1342 to 1681.68), is RGB since every pixel is opaque, and the page kept running meanwhile.

const $ = (sel) => document.querySelector(sel);
const W = 4032;
const H = 3024;

// A gradient with noise, so it neither compresses to nothing nor is flat; put on disk through
// the same commands the page uses.
const canvas = document.createElement("canvas");
canvas.width = W;
canvas.height = H;
const context = canvas.getContext("2d");
const pixels = context.createImageData(W, H);
let seed = 12345;
for (let y = 0, i = 0; y < H; y++) {
  for (let x = 0; x < W; x++, i += 4) {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    const noise = (seed >>> 24) & 15;
    pixels.data[i] = (x * 255) / W + noise;
    pixels.data[i + 1] = (y * 255) / H + noise;
    pixels.data[i + 2] = 128 + noise;
    pixels.data[i + 3] = 255;
  }
}
context.putImageData(pixels, 0, 0);
const jpeg = new Uint8Array(await (await new Promise((r) => canvas.toBlob(r, "image/jpeg", 0.92))).arrayBuffer());
const source = `${t.tmp}/photo.jpg`;
t.queueDialog("save", source);
const confirmed = await HostBridge.invoke("plugin:dialog|save", { options: { defaultPath: "photo.jpg" } });
await HostBridge.invoke("plugin:fs|write_file", jpeg, {
  headers: { path: encodeURIComponent(confirmed), options: "undefined" },
});

t.queueDialog("open", source);
$(".file-drop").click();
await t.waitFor(() => $(".file-drop-name")?.textContent === "photo.jpg", "the picked photo", 20000);
await t.waitFor(() => $(".preview-media")?.naturalWidth === W, "the photo preview", 20000);

// Press, and watch a 16 ms timer while the export runs.
const out = `${t.tmp}/photo captioned.png`;
t.queueDialog("save", out);
let last = performance.now();
let longest = 0;
const ticker = setInterval(() => {
  const now = performance.now();
  longest = Math.max(longest, now - last);
  last = now;
}, 16);
const pressed = performance.now();
$(".btn-primary").click();
await t.waitFor(() => $(".export-toast"), "the export to finish", 45000);
clearInterval(ticker);
t.log(`export of ${W} x ${H}: ${(performance.now() - pressed).toFixed(0)} ms from press to notice, ` +
  `longest stall ${longest.toFixed(0)} ms (figures only; bench/png_export.js compares them)`);

// What the export should have drawn under the bar: the photo, decoded and drawn the same way.
const photo = new Image();
photo.src = HostBridge.convertFileSrc(source, "asset");
photo.crossOrigin = "anonymous";
await photo.decode();
const reference = document.createElement("canvas");
reference.width = W;
reference.height = H;
const referenceContext = reference.getContext("2d", { willReadFrequently: true });
referenceContext.drawImage(photo, 0, 0);
const expected = referenceContext.getImageData(0, 0, W, H).data;

// Every pixel is opaque, so the web view's decoder gives the file's pixels exactly.
const png = await t.readImage(out);
t.log(`written PNG: ${(png.bytes.length / 1048576).toFixed(1)} MiB for a ${(jpeg.length / 1048576).toFixed(1)} MiB JPEG`);
t.equal([png.width, png.height, png.bytes[25]], [W, H, 2], "exported at the picture's own size, as RGB");

const BAR_TOP = 1342;
const BAR_BOTTOM = 1681; // the last row, partly covered
let differing = 0;
let firstDifference = null;
for (let y = 0; y < H; y++) {
  if (y >= BAR_TOP && y <= BAR_BOTTOM) continue;
  for (let i = y * W * 4, end = i + W * 4; i < end; i++) {
    if (png.data[i] !== expected[i]) {
      differing++;
      firstDifference ??= [i >> 2, png.data[i], expected[i]];
    }
  }
}
t.equal(differing, 0, `bytes outside the bar that differ from the photo (first: ${JSON.stringify(firstDifference)})`);

// Inside the bar, left of the centred text: the photo under #0000006b, to the rounding.
let badBar = 0;
for (let y = BAR_TOP; y < BAR_BOTTOM; y += 7) {
  for (let x = 0; x < 300; x += 3) {
    for (let c = 0; c < 3; c++) {
      const i = (y * W + x) * 4 + c;
      if (Math.abs(png.data[i] - expected[i] * (1 - 107 / 255)) > 1.5) badBar++;
    }
  }
}
t.equal(badBar, 0, "bar rows darkened by the bar's colour");
