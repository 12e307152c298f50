// Picking media through the scripted open dialog: from a click and from the keyboard, with
// cancels, refusals and unsupported files leaving the selection alone.

const $ = (sel) => document.querySelector(sel);
const zone = () => $(".file-drop");
const shown = () => [$(".file-drop-name")?.textContent, $(".file-drop-size")?.textContent];
// A pick waiting for its dialog or its file's metadata ignores further clicks. So: click until
// the queued answer's dialog shows (the earlier pick may still be ending), and once a further
// (cancelled) dialog has shown, every earlier pick has ended and its effect is on screen.
async function pickWith(answer, act = () => zone().click()) {
  const before = t.dialogRequests().length;
  t.queueDialog("open", answer);
  const started = performance.now();
  while (t.dialogRequests().length === before && performance.now() - started < 20000) {
    act();
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  t.equal(t.dialogRequests().length, before + 1, `one dialog for ${JSON.stringify(answer)}`);
}
async function earlierPicksEnded() {
  await pickWith(null);
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

// Space on the focused zone opens the dialog and does not scroll the controls column.
const column = $(".controls-panel");
const addButton = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "+ Add Text");
for (let i = 0; i < 12; i++) addButton.click(); // make the column scrollable
await t.waitFor(() => column.scrollHeight > column.clientHeight + 100, "the column to overflow");
column.scrollTop = 0;
zone().focus();
t.equal(document.activeElement, zone(), "the drop zone takes the focus");
t.queueDialog("open", null);
const space = new KeyboardEvent("keydown", { key: " ", code: "Space", bubbles: true, cancelable: true });
zone().dispatchEvent(space);
await t.waitFor(() => t.dialogRequests().length === 1, "the dialog from Space");
t.check(space.defaultPrevented, "Space's default is suppressed");
t.equal(column.scrollTop, 0, "the column did not scroll");
t.equal(t.dialogRequests()[0], {
  multiple: false,
  directory: false,
  filters: [{ name: "Supported media", extensions: ["png", "jpg", "jpeg", "webp", "gif", "heic", "heif", "mp4", "mov", "webm", "m4v"] }],
}, "open dialog options");
await earlierPicksEnded();
t.equal(zone().className, "file-drop", "a cancel keeps the empty zone");

// Enter picks the picture; its name and size show and it previews over the checkerboard's place.
await pickWith(`${t.fixtures}/picture_640x480.png`, () =>
  zone().dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true })));
await t.waitFor(() => $(".file-drop-name"), "the picked picture");
await t.waitFor(() => !zone().getAttribute("aria-busy"), "the picture on screen");
t.equal(shown(), ["picture_640x480.png", "2 KB"], "name and size");
t.equal(zone().className, "file-drop file-drop--has-file", "zone with a file");
const image = $("img.preview-media");
t.equal(image?.getAttribute("src"), HostBridge.convertFileSrc(`${t.fixtures}/picture_640x480.png`), "preview URL");
await t.waitFor(() => image.naturalWidth === 640, "the preview to load");
t.equal($(".checkerboard"), null, "no checkerboard with media");
const box = $(".preview-container").getBoundingClientRect();
t.check(Math.abs(image.getBoundingClientRect().height - image.getBoundingClientRect().width * 0.75) < 1.5,
  "the picture keeps its aspect ratio at the container's width");
t.check(box.width <= 400, "container at most 400 px wide");

// A cancel keeps the picture.
await pickWith(null);
await earlierPicksEnded();
t.equal(shown(), ["picture_640x480.png", "2 KB"], "selection kept after a cancel");
// A file of another type and a missing one (its metadata query fails) are named, with the
// reason: the first in the words of the host's message for such a file opened from outside.
for (const [answer, reason] of [
  [`${t.fixtures}/README`,
    "Quorvex opens pictures (PNG, JPEG, WebP, GIF, HEIC, HEIF) and videos (MP4, MOV, WebM, M4V) only."],
  [`${t.fixtures}/missing.mp4`, /^It could not be read \(.+\)\.$/],
]) {
  await pickWith(answer);
  await earlierPicksEnded();
  const name = answer.split("/").pop();
  t.equal($(".file-drop-problem .file-drop-name")?.textContent, `Cannot open \u201c${name}\u201d`, `${name} named`);
  const said = $(".file-drop-reason")?.textContent;
  t.check(typeof reason === "string" ? said === reason : reason.test(said), `${name}: the reason, got ${said}`);
  t.equal($(".preview-media"), null, `the old picture is gone after ${name}`);
}

// A video replaces it and plays.
await pickWith(`${t.fixtures}/clip.webm`);
await t.waitFor(() => $(".file-drop-name")?.textContent === "clip.webm", "the picked video");
// The name shows at once, with the zone busy until the video is on screen: the element comes
// then, later on a busy machine.
await t.waitFor(() => !zone().getAttribute("aria-busy") && $("video.preview-media"), "the video on screen", 60000);
const video = $("video.preview-media");
t.check(video && video.controls, "video with controls");
// Enough to play through (see media_preview.js): a play() before that can stall for good.
await t.waitFor(() => video.readyState >= 4, "the video to load", 60000);
video.play().catch((error) => t.log("play refused:", String(error)));
const startTime = video.currentTime;
await t.waitFor(() => video.currentTime > startTime + 0.2, "the video to play", 60000);
t.check(!video.error, "no media error");
