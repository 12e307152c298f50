// Driven by decoder_crash_video.sh, which holds the export's decoder helper and crashes it: the
// export ends without its notice, and once the script has closed the error window and pressed
// F8 in the page, the window goes on (a picture picked and exported as PNG). CLIP, PICTURE and
// OUT come from the script.
const $ = (sel) => document.querySelector(sel);
let resumed = false;
window.addEventListener("keydown", (event) => {
  if (event.key === "F8") resumed = true;
});

await t.pick(CLIP);
await t.waitFor(() => $("video.preview-media")?.videoWidth > 0, "the clip's preview", 15000);
t.queueDialog("save", `${OUT}/crashed.mp4`);
const event = new CustomEvent("quorvex-export-video", { detail: {} });
window.dispatchEvent(event);
t.log("export asked");
// The page's export settles once the host has answered: here with the failure.
await event.detail.ended;
t.check($(".export-toast__path")?.textContent !== "crashed.mp4", "no notice for the crashed export");
t.log("export ended");
await t.waitFor(() => resumed, "the script to close the error window and press F8", 120000);
t.log("resumed");

await t.pick(PICTURE);
await t.waitFor(() => $("img.preview-media")?.naturalWidth === 640, "the picture's preview", 15000);
await t.exportPng(`${OUT}/after.png`);
t.log("exported after");
