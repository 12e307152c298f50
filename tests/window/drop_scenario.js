// Driven by drop.sh: a picture and then a video are dragged from another program onto the drop
// zone. The page must receive real files: name and size in the drop zone, a preview from an
// object URL, and for the video, playback.
const zone = document.querySelector(".file-drop");
const rect = zone.getBoundingClientRect();
t.log(`dropzone ${Math.round(rect.left + rect.width / 2)} ${Math.round(rect.top + rect.height / 2)} ${innerHeight}`);

const name = () => document.querySelector(".file-drop-name")?.textContent;
// While the file is held over the zone, the zone shows its drag-over state.
await t.waitFor(() => zone.classList.contains("file-drop--active"), "the drag-over highlight", 40000);
await t.waitFor(() => name() === "picture_640x480.png", "the dropped picture's name", 40000);
// Busy until the picture is on screen; then its size.
await t.waitFor(() => !zone.getAttribute("aria-busy"), "the dropped picture on screen", 20000);
t.check(!zone.classList.contains("file-drop--active"), "the highlight is gone after the drop");
t.equal(document.querySelector(".file-drop-size")?.textContent, "2 KB", "the picture's size");
const img = document.querySelector("img.preview-media");
t.check(img && img.src.startsWith("blob:"), `the picture previews from an object URL: ${img?.src}`);
await t.waitFor(() => img && img.complete && img.naturalWidth === 640, "the picture to load");
t.equal([img?.naturalWidth, img?.naturalHeight], [640, 480], "the previewed picture's size");
// The drop handed over the file's bytes and nothing else: its path is no more open to the page's
// commands or to local-media URLs than it was before.
const droppedPath = `${t.fixtures}/picture_640x480.png`;
t.equal(await HostBridge.invoke("plugin:fs|stat", { path: droppedPath }).then(() => "admitted", (e) => String(e)),
  `forbidden path: ${droppedPath}`, "a drop widens no file-command scope");
t.equal((await fetch(HostBridge.convertFileSrc(droppedPath))).status, 403, "a drop widens no local-media scope");
t.log("picture received");

await t.waitFor(() => name() === "clip.webm", "the dropped video's name", 40000);
t.log("video received");
const video = document.querySelector("video.preview-media");
t.check(video && video.src.startsWith("blob:"), `the video previews from an object URL: ${video?.src}`);
video.muted = true;
await video.play().catch((e) => t.check(false, `play() failed: ${e}`));
await t.waitFor(() => video.currentTime > 0.2, "the video to play", 10000);
t.check(!video.error, `no media error: ${video.error?.code}`);
