// Driven by open_files.sh: this run was started with a picture on its command line, and the
// script launches the product again with more files, which reach this window. Every name the
// drop zone shows is recorded, so that a refused file that changed the editor would show up.
const names = [];
const zoneName = () =>
  document.querySelector(".file-drop-name")?.textContent ?? null;
new MutationObserver(() => {
  const name = zoneName();
  if (name && names[names.length - 1] !== name) names.push(name);
}).observe(document.getElementById("root"), {
  childList: true,
  subtree: true,
  characterData: true,
});
if (zoneName()) names.push(zoneName());

// 1. The picture of the command line, as if picked: its name and size, and the preview drawn
//    through its local-media URL (which only a path admitted to the scopes gets).
await t.waitFor(
  () => zoneName() === "first.png",
  "the command line's picture in the drop zone",
  40000,
);
const image = await t.waitFor(
  () => {
    const img = document.querySelector("img.preview-media");
    return img && img.complete && img.naturalWidth > 0 ? img : null;
  },
  "the picture's preview",
  10000,
);
t.equal(
  image && [image.naturalWidth, image.naturalHeight],
  [640, 480],
  "the preview shows the picture",
);
t.check(
  image && image.src.startsWith("asset://localhost/"),
  `the preview uses a local-media URL: ${image && image.src}`,
);
t.log("first shown");

// 2. A second launch with a video: it becomes the chosen media of this window.
await t.waitFor(
  () => zoneName() === "second.webm",
  "the second launch's video",
  60000,
);
const video = await t.waitFor(
  () => {
    const v = document.querySelector("video.preview-media");
    return v && v.readyState >= 1 && v.videoWidth > 0 ? v : null;
  },
  "the video's preview to load",
  15000,
);
t.check(video, "the video preview loads");
t.log("second shown");

// 3. Launches with files the editor cannot take change nothing; the last one is a picture again.
await t.waitFor(
  () => zoneName() === "third.jpg",
  "the last launch's picture",
  120000,
);
t.equal(
  names,
  ["first.png", "second.webm", "third.jpg"],
  "the drop zone showed exactly the files that could be opened",
);
