// "Export Video with Captions…" on a picked clip: the pick, the preview, the export as the menu
// item starts it (the host dispatches "quorvex-export-video" on the window), until the notice
// names the file.
const $ = (sel) => document.querySelector(sel);
await t.waitFor(() => $(".file-drop"), "the drop zone");
await t.pick(CLIP);
await t.waitFor(() => $("video.preview-media")?.videoWidth > 0, "the preview", 60000);
t.queueDialog("save", `${OUT}/clip-captioned.mp4`);
window.dispatchEvent(new Event("quorvex-export-video"));
await t.waitFor(() => $(".export-toast__path")?.textContent === "clip-captioned.mp4", "the notice", 120000);
