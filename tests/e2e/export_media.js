// Export with a picked picture (its own size and pixels, bars burnt in) and with a picked video
// (only the 1080 × 1920 caption layer).

const $ = (sel) => document.querySelector(sel);
const exportButton = () => $(".btn-primary");

async function exportTo(path) {
  await t.exportPng(path);
  t.equal([exportButton().textContent, exportButton().disabled], ["Export PNG", false], "button back after the export");
}
const near = (a, b, tolerance = 2) => a.every((v, i) => Math.abs(v - b[i]) <= tolerance);

// A 640 × 480 picture: left half (200,40,40), right half (40,200,40). At width 640 the font is
// 29 px, the line 37.12 px and the padding 9 px, so the bar at 50 % runs from 212 to 267.12.
await t.pick(`${t.fixtures}/picture_640x480.png`);
t.equal($(".file-drop-size").textContent, "2 KB", "size shown after the pick");
await t.waitFor(() => $(".preview-media")?.naturalWidth === 640, "the picture preview to load");
await exportTo(`${t.tmp}/picture.png`);
const picture = await t.readImage(`${t.tmp}/picture.png`);
t.equal([picture.width, picture.height], [640, 480], "picture exported at its own size");
t.check(near(picture.px(10, 10), [200, 40, 40, 255]), `own pixels top left ${picture.px(10, 10)}`);
t.check(near(picture.px(630, 470), [40, 200, 40, 255]), `own pixels bottom right ${picture.px(630, 470)}`);
t.check(near(picture.px(10, 211), [200, 40, 40, 255]), "just above the bar untouched");
t.check(near(picture.px(5, 240), [116, 23, 23, 255], 3), `bar darkens the left half ${picture.px(5, 240)}`);
t.check(near(picture.px(635, 240), [23, 116, 23, 255], 3), `bar darkens the right half ${picture.px(635, 240)}`);
t.check(near(picture.px(10, 268), [200, 40, 40, 255]), "just below the bar untouched");

// A video: only the caption layer, whatever the video's size.
await t.pick(`${t.fixtures}/clip.webm`);
const video = $("video.preview-media");
t.check(video && video.controls && !video.autoplay && !video.loop && !video.muted, "video preview with controls");
await exportTo(`${t.tmp}/video layer.png`);
const layer = await t.readImage(`${t.tmp}/video layer.png`);
t.equal([layer.width, layer.height], [1080, 1920], "video exports the 1080 × 1920 layer");
t.equal(layer.px(5, 10)[3], 0, "layer is transparent above the bar");
t.check(Math.abs(layer.px(5, 960)[3] - 107) <= 1, `layer bar alpha ${layer.px(5, 960)[3]}`);
