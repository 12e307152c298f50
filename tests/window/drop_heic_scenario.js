// Driven by drop_heic.sh: a HEIC picture is dragged from another program onto the drop zone. The
// web view cannot decode HEIC, so the host hands the page the picture converted, under the
// file's own name; the page previews it from its own object URL like any dropped picture.
const zone = document.querySelector(".file-drop");
const rect = zone.getBoundingClientRect();
t.log(
  `dropzone ${Math.round(rect.left + rect.width / 2)} ${Math.round(rect.top + rect.height / 2)} ${innerHeight}`,
);

const name = () => document.querySelector(".file-drop-name")?.textContent;
await t.waitFor(
  () => name() === "picture_800x600.heic",
  "the dropped picture's name",
  40000,
);
const img = document.querySelector("img.preview-media");
t.check(
  img && img.src.startsWith("blob:"),
  `the picture previews from an object URL: ${img?.src}`,
);
await t.waitFor(
  () => img && img.complete && img.naturalWidth > 0,
  "the picture to load",
  20000,
);
t.equal(
  [img?.naturalWidth, img?.naturalHeight],
  [800, 600],
  "the previewed picture's size",
);
// Loaded is not yet drawable: the first drawImage of a just-completed picture can draw nothing
// in this web view; once decode() has settled it always draws.
await img.decode();
// The picture itself, not just its size: a pixel of the yellow rectangle and of the green disc.
const canvas = document.createElement("canvas");
canvas.width = 800;
canvas.height = 600;
const context = canvas.getContext("2d");
context.drawImage(img, 0, 0);
const px = (x, y) => [...context.getImageData(x, y, 1, 1).data];
const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 24);
t.check(
  near(px(610, 180), [240, 224, 96, 255]),
  `the yellow rectangle ${px(610, 180)}`,
);
t.check(
  near(px(250, 300), [48, 192, 80, 255]),
  `the green disc ${px(250, 300)}`,
);
t.log("heic received");
await t.sleep(1500); // time for a look at the screen
