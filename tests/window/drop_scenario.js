// Driven by drop.sh: a picture, a video, and a picture whose file name is not UTF-8 are dragged
// from another program onto the drop zone. The page must receive real files: name and size in
// the drop zone, a preview from an object URL, and for the video, playback.
const zone = document.querySelector(".file-drop");
const rect = zone.getBoundingClientRect();
t.log(`dropzone ${Math.round(rect.left + rect.width / 2)} ${Math.round(rect.top + rect.height / 2)} ${innerHeight}`);

const name = () => document.querySelector(".file-drop-name")?.textContent;
// While the file is held over the zone, the zone shows its drag-over state.
await t.waitFor(() => zone.classList.contains("file-drop--active"), "the drag-over highlight", 40000);
await t.waitFor(() => name() === "picture_640x480.png", "the dropped picture's name", 40000);
t.check(!zone.classList.contains("file-drop--active"), "the highlight is gone after the drop");
t.equal(document.querySelector(".file-drop-size")?.textContent, "2 KB", "the picture's size");
const img = document.querySelector("img.preview-media");
t.check(img && img.src.startsWith("blob:"), `the picture previews from an object URL: ${img?.src}`);
await t.waitFor(() => img && img.complete && img.naturalWidth === 640, "the picture to load");
t.equal([img?.naturalWidth, img?.naturalHeight], [640, 480], "the previewed picture's size");
t.log("picture received");

await t.waitFor(() => name() === "clip.webm", "the dropped video's name", 40000);
const video = document.querySelector("video.preview-media");
t.check(video && video.src.startsWith("blob:"), `the video previews from an object URL: ${video?.src}`);
video.muted = true;
await video.play().catch((e) => t.check(false, `play() failed: ${e}`));
await t.waitFor(() => video.currentTime > 0.2, "the video to play", 10000);
t.check(!video.error, `no media error: ${video.error?.code}`);
t.log("video received");

// "caf\xe9.png": the name arrives as the desktop shows it, with U+FFFD for the byte that is not
// UTF-8, and the file's contents still come through.
await t.waitFor(() => name() === "caf\uFFFD.png", "the non-UTF-8 name, shown with U+FFFD", 40000);
const odd = document.querySelector("img.preview-media");
t.check(odd && odd.src.startsWith("blob:"), `the picture previews from an object URL: ${odd?.src}`);
await t.waitFor(() => odd && odd.complete && odd.naturalWidth === 640, "the picture with that name to load");
t.equal(document.querySelector(".file-drop-size")?.textContent, "2 KB", "its size");
t.log("odd name received");
