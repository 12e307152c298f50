// Export of a picture with translucent, noisy pixels and no caption text: the PNG is RGBA and
// holds exactly the pixels the page's canvas gives for the picture (read back from the file
// without the web view's decoder, which would round them).

const $ = (sel) => document.querySelector(sel);
const W = 301; // odd, so rows are not a multiple of anything handy
const H = 203;

const canvas = document.createElement("canvas");
canvas.width = W;
canvas.height = H;
const context = canvas.getContext("2d");
const image = context.createImageData(W, H);
let seed = 99;
for (let i = 0; i < image.data.length; i++) {
  seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
  image.data[i] = seed >>> 24;
}
context.putImageData(image, 0, 0);
const bytes = new Uint8Array(await (await new Promise((r) => canvas.toBlob(r, "image/png"))).arrayBuffer());
const source = `${t.tmp}/translucent.png`;
t.queueDialog("save", source);
await HostBridge.invoke("plugin:dialog|save", { options: {} });
await HostBridge.invoke("plugin:fs|write_file", bytes, { headers: { path: encodeURIComponent(source), options: "undefined" } });

t.queueDialog("open", source);
$(".file-drop").click();
await t.waitFor(() => $(".preview-media")?.naturalWidth === W, "the preview");

// No caption text: the export is the picture alone.
const field = $(".field-input");
field.focus();
field.select();
document.execCommand("delete");
await t.waitFor(() => !$(".quor-overlay-bar"), "the bar to go");

const out = `${t.tmp}/out.png`;
t.queueDialog("save", out);
$(".btn-primary").click();
await t.waitFor(() => $(".export-toast"), "the export to finish", 20000);

const picture = new Image();
picture.crossOrigin = "anonymous";
picture.src = HostBridge.convertFileSrc(source, "asset");
await picture.decode();
const reference = document.createElement("canvas");
reference.width = W;
reference.height = H;
const referenceContext = reference.getContext("2d", { willReadFrequently: true });
referenceContext.drawImage(picture, 0, 0);
const expected = referenceContext.getImageData(0, 0, W, H).data;

const written = new Uint8Array(await (await fetch(HostBridge.convertFileSrc(out, "asset"))).arrayBuffer());
const png = await t.decodePng(written);
t.equal([png.width, png.height, png.colorType], [W, H, 6], "RGBA at the picture's size");
let differing = 0;
for (let i = 0; i < expected.length; i++) if (png.data[i] !== expected[i]) differing++;
t.equal(differing, 0, "bytes that differ from what the canvas gives");
const translucent = expected.filter((v, i) => i % 4 === 3 && v > 0 && v < 255).length;
t.check(translucent > W * H * 0.9, `most pixels translucent (${translucent})`);
