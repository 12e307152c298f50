// The preview of a picture taller than the preview column (a 1170 × 2532 phone screenshot)
// starts at the top: the column scrolls from the container's top edge, with its rounded
// corners, down to its bottom edge. A picture that fits stays centred.

const $ = (sel) => document.querySelector(sel);
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

async function makePicture(name, width, height, paint) {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  paint(canvas.getContext("2d"), width, height);
  const bytes = new Uint8Array(await (await new Promise((r) => canvas.toBlob(r, "image/png"))).arrayBuffer());
  const path = `${t.tmp}/${name}`;
  t.queueDialog("save", path);
  await HostBridge.invoke("plugin:dialog|save", { options: {} });
  await HostBridge.invoke("plugin:fs|write_file", bytes, { headers: { path: encodeURIComponent(path), options: "undefined" } });
  return path;
}

// Until the preview has settled: while the page still looks at the picture, it lies out of the
// flow (hidden), and the container does not take its height yet.
async function pick(path, width) {
  await t.pick(path);
  await t.waitFor(
    () => $(".preview-media")?.naturalWidth === width && !$(".preview-media--pending"),
    `the preview of ${path}`,
  );
  await nextFrame();
}

const panel = $(".preview-panel");
const container = () => $(".preview-container");
const PADDING = 24;

// A screenshot-like picture: a status bar, list rows, a bottom bar.
const tall = await makePicture("screenshot.png", 1170, 2532, (c, w, h) => {
  c.fillStyle = "#f2f2f7";
  c.fillRect(0, 0, w, h);
  c.fillStyle = "#1c1c1e";
  c.fillRect(0, 0, w, 140);
  for (let y = 300; y < h - 300; y += 180) {
    c.fillStyle = "#ffffff";
    c.fillRect(40, y, w - 80, 150);
  }
  c.fillStyle = "#007aff";
  c.fillRect(0, h - 200, w, 200);
});
await pick(tall, 1170);

const box = container().getBoundingClientRect();
const view = panel.getBoundingClientRect();
t.check(box.height > view.height, `the picture is taller than the column (${box.height} > ${view.height})`);
panel.scrollTop = 0;
await nextFrame();
t.equal(Math.round(container().getBoundingClientRect().top - panel.getBoundingClientRect().top), PADDING,
  "at the column's top, the container's top edge sits below the padding");
t.equal(getComputedStyle(container()).borderTopLeftRadius, "16px", "rounded top corners");
panel.scrollTop = panel.scrollHeight;
await nextFrame();
t.equal(Math.round(panel.getBoundingClientRect().bottom - container().getBoundingClientRect().bottom), PADDING,
  "at the column's end, the container's bottom edge sits above the padding");
// Every caption bar, wherever placed, can be scrolled to.
const bar = $(".quor-overlay-bar");
panel.scrollTop = 0;
await nextFrame();
t.check(bar.getBoundingClientRect().top > panel.getBoundingClientRect().top, "the bar lies within the scrollable area");
t.equal(Math.round(container().getBoundingClientRect().width), 400, "the container keeps its width");

// A picture that fits is centred, as before.
await pick(`${t.fixtures}/picture_640x480.png`, 640);
panel.scrollTop = 0;
const fit = container().getBoundingClientRect();
const column = panel.getBoundingClientRect();
t.equal(panel.scrollHeight, panel.clientHeight, "nothing to scroll");
t.check(Math.abs((fit.top - column.top) - (column.bottom - fit.bottom)) <= 1, "a picture that fits is centred vertically");
t.check(Math.abs((fit.left - column.left) - (column.right - fit.right)) <= 1, "…and horizontally");
