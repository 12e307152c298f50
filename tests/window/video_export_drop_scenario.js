// Driven by video_export_drop.sh: a video dragged from another program onto the drop zone, then
// exported with Ctrl+Shift+E. The host must export the very file that was dropped (the page only
// holds a copy); OUT is the output folder. The shell side learns where the page stands from the
// log: "dropped", "press the keys", "export asked".
const $ = (sel) => document.querySelector(sel);
const zone = $(".file-drop");
const rect = zone.getBoundingClientRect();
t.log(
  `dropzone ${Math.round(rect.left + rect.width / 2)} ${Math.round(rect.top + rect.height / 2)} ${innerHeight}`,
);

await t.waitFor(
  () => $(".file-drop-name")?.textContent === "dropped.mp4",
  "the dropped video",
  70000,
);
t.log("dropped");
const video = $("video.preview-media");
t.check(
  video?.src.startsWith("blob:"),
  `the page previews its own copy: ${video?.src}`,
);
await t.waitFor(() => video.videoWidth > 0, "its preview", 15000);

const saveRequests = () => t.dialogRequests().filter((r) => "defaultPath" in r);
t.queueDialog("save", `${OUT}/dropped-captioned.mp4`);
t.log("press the keys");
await t.waitFor(
  () => saveRequests().length > 0,
  "the save dialog after Ctrl+Shift+E",
  30000,
);
t.log("export asked");
await t.waitFor(
  () => $(".export-toast__path")?.textContent === "dropped-captioned.mp4",
  "the notice",
  40000,
);
t.equal(
  saveRequests()[0].defaultPath,
  "dropped-captioned.mp4",
  "the proposed name",
);
