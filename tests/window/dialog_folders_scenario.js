// Driven by dialog_folders.sh, which answers GTK's own open and save dialogs with xdotool, in
// two runs of the app. dialog_folders.sh puts `PREVIOUS_PICK` (null in the first run) above.
// The window keeps its configured size whatever the dialogs remember.
t.equal(
  [innerWidth, innerHeight],
  [1100, 750],
  "the page's viewport has the configured size",
);
if (PREVIOUS_PICK) {
  // Only folder names outlive a run: the file picked last time is no longer admitted.
  const status = await fetch(
    HostBridge.convertFileSrc(PREVIOUS_PICK, "asset"),
  ).then(
    (response) => response.status,
    () => "failed",
  );
  t.check(
    status !== 200,
    `last run's pick is not served in this run (${status})`,
  );
}
const zoneName = () =>
  document.querySelector(".file-drop-name")?.textContent ?? null;
t.log("ready");
document.querySelector(".file-drop").click();
const name = await t.waitFor(
  zoneName,
  "a file picked in the open dialog",
  40000,
);
t.log(`picked ${name}`);
await t.waitFor(
  () => {
    const img = document.querySelector("img.preview-media");
    return img && img.complete && img.naturalWidth > 0;
  },
  "the picked picture's preview",
  10000,
);
document.querySelector("button.btn-primary").click();
const toast = await t.waitFor(
  () => document.querySelector(".export-toast__path"),
  "the export's notice",
  40000,
);
t.log(`exported ${toast && toast.textContent}`);
