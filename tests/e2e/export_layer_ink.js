// The caption layer is painted clipped to the rows around its bars and read back only there:
// a caption of tall and deep glyphs comes out whole, pixel for pixel as the same drawing, not
// clipped, on a canvas of its own.

const $ = (sel, root = document) => root.querySelector(sel);
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const W = 1080;
const H = 1920;
// Accents over capitals, an integral and a bracket, descenders, stacked marks.
const TEXT = "\u01fa \u222b \u239b \u01c5 gjpqy A\u030a\u030a\u030a c\u0328\u0328";

const input = $(".overlay-card .field-input");
input.focus();
input.select();
document.execCommand("insertText", false, TEXT);
await nextFrame();
const out = `${t.tmp}/layer.png`;
await t.exportPng(out);

// The same bar drawn as the export draws one line at 50 %: 49 px type, a bar 92.72 high.
const reference = document.createElement("canvas");
reference.width = W;
reference.height = H;
const context = reference.getContext("2d", { willReadFrequently: true });
const top = Math.round(H / 2 - 92.72 / 2);
context.fillStyle = "rgba(0, 0, 0, 0.42)";
context.fillRect(0, top, W, 92.72);
context.fillStyle = "#ffffff";
context.font = '400 49px "Helvetica Neue", Helvetica, Arial, sans-serif, "Noto Color Emoji"';
context.textAlign = "center";
context.textBaseline = "middle";
context.fillText(TEXT, W / 2, top + 92.72 / 2);
const expected = context.getImageData(0, 0, W, H).data;

const written = new Uint8Array(await (await fetch(HostBridge.convertFileSrc(out, "asset"))).arrayBuffer());
const png = await t.decodePng(written);
t.equal([png.width, png.height, png.colorType], [W, H, 6], "an RGBA layer");
let differing = 0;
for (let i = 0; i < expected.length; i++) if (png.data[i] !== expected[i]) differing++;
t.equal(differing, 0, "bytes that differ from the unclipped drawing");

// Where the ink reaches, for the record: the glyphs come close to the bar's edges.
let inkTop = H;
let inkBottom = -1;
for (let y = 0; y < H; y++) {
  for (let x = 0; x < W; x++) {
    if (expected[(y * W + x) * 4] > 200 && expected[(y * W + x) * 4 + 3] > 200) {
      inkTop = Math.min(inkTop, y);
      inkBottom = y;
      break;
    }
  }
}
t.check(inkTop > top && inkBottom < top + 92.72, `white ink within the bar (${inkTop} to ${inkBottom})`);
t.log(`the bar from ${top} to ${(top + 92.72).toFixed(2)}, white ink from ${inkTop} to ${inkBottom}`);
