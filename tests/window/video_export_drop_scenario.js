// Driven by video_export_drop.sh: a video dragged from another program onto the drop zone, then
// exported. The host must export the very file that was dropped (the page only holds a copy);
// OUT is the output folder.
const zone = document.querySelector(".file-drop");
const rect = zone.getBoundingClientRect();
t.log(`dropzone ${Math.round(rect.left + rect.width / 2)} ${Math.round(rect.top + rect.height / 2)} ${innerHeight}`);

await t.waitFor(() => document.querySelector(".file-drop-name")?.textContent === "dropped.mp4", "the dropped video", 40000);
await t.waitFor(() => document.querySelector("video.preview-media")?.videoWidth > 0, "its preview", 15000);
t.queueDialog("save", `${OUT}/dropped-captioned.mp4`);
window.dispatchEvent(new Event("quorvex-export-video"));
await t.waitFor(() => document.querySelector(".export-toast__path")?.textContent === "dropped-captioned.mp4", "the notice", 40000);
t.equal(t.dialogRequests().pop().defaultPath, "dropped-captioned.mp4", "the proposed name");
