// Video export in the real page, driven like the menu item does it (the host dispatches
// "quorvex-export-video" on the window). video_export.sh generates the clips and puts their paths
// in MP4 (H.264 + AAC), WEBM (VP8 + Opus), LONG (for the cancel), TURNED (stored on its side with
// a rotation tag) and ODD (odd sides), the output folder in OUT and a folder that refuses new
// files in LOCKED; it checks the written files afterwards and drives the cancel from outside.

const $ = (sel) => document.querySelector(sel);

async function pick(path) {
  const name = path.split("/").pop();
  t.queueDialog("open", path);
  $(".file-drop").click();
  await t.waitFor(
    () => $(".file-drop-name")?.textContent === name,
    `${name} to be chosen`,
  );
  await t.waitFor(
    () => $("video.preview-media")?.videoWidth > 0,
    `the preview of ${name}`,
    15000,
  );
}

function setCaption(text) {
  const field = $(".field-input");
  field.value = text;
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

// A caption whose centre is the middle stroke of three capital I: the shell script checks that
// the pixel there is near-white.
setCaption("III");

const saveRequests = () => t.dialogRequests().filter((r) => "defaultPath" in r);

async function exportTo(path, expectNotice = true) {
  t.queueDialog("save", path);
  window.dispatchEvent(new Event("quorvex-export-video"));
  const name = path.split("/").pop();
  if (expectNotice)
    await t.waitFor(
      () => $(".export-toast__path")?.textContent === name,
      `the notice for ${name}`,
      50000,
    );
}

// 1. MP4 with AAC, proposed as "<name>-captioned.mp4" with the MP4 filter.
await pick(MP4);
await exportTo(`${OUT}/from mp4.mp4`);
t.equal(
  saveRequests().pop(),
  {
    defaultPath: "clip-aac-captioned.mp4",
    filters: [{ name: "MP4 Video", extensions: ["mp4"] }],
  },
  "save dialog request",
);
t.log("exported mp4");

// 2. WebM with Opus.
await pick(WEBM);
await exportTo(`${OUT}/from webm.mp4`);
t.log("exported webm");

// 3. Stored on its side with a rotation tag: the preview shows it upright, and the layer is drawn
// at that size.
await pick(TURNED);
const turned = $("video.preview-media");
t.equal(
  [turned.videoWidth, turned.videoHeight],
  [360, 640],
  "the turned clip's size as the preview reports it",
);
await exportTo(`${OUT}/from turned.mp4`);

// 4. Odd sides.
await pick(ODD);
t.equal(
  [$("video.preview-media").videoWidth, $("video.preview-media").videoHeight],
  [361, 641],
  "the odd clip's size",
);
await exportTo(`${OUT}/from odd.mp4`);
t.log("exported turned and odd");

// 5. Cancelled from the progress window: the shell script presses Cancel.
await pick(LONG);
await exportTo(`${OUT}/cancelled.mp4`, false);
t.log("cancel now");
await t.sleep(3000);
t.check(
  !$(".export-toast__path") ||
    $(".export-toast__path").textContent !== "cancelled.mp4",
  "no notice after a cancel",
);

// 6. A folder that takes no new file: the host shows its error window, the page stays quiet.
await exportTo(`${LOCKED}/refused.mp4`, false);
t.log("refused");
await t.sleep(3000);
t.check(
  $(".export-toast__path")?.textContent !== "refused.mp4",
  "no notice after a failure",
);
