// Driven by accessibility.sh: accessibility_walk.py reads the application's accessible tree
// and closes each dialog it has checked; the run lasts until the walk says it is done (it also
// presses the page's buttons and exports from it), by creating SIGNALS + "/walked". It asks for the dialogs by creating the file
// SIGNALS + "/dialogs", which the page sees through its local-media URL (SIGNALS, a folder
// under the test's HOME, is put above this text by accessibility.sh).
t.log("ready");
const signalled = () =>
  fetch(HostBridge.convertFileSrc(SIGNALS + "/dialogs", "asset")).then(
    (r) => r.ok,
    () => false,
  );
await t.waitFor(signalled, "the walk to ask for the dialogs", 40000);
const opened = await HostBridge.invoke("plugin:dialog|open", {
  options: {
    filters: [{ name: "Supported media", extensions: ["png", "jpg"] }],
  },
});
t.equal(opened, null, "the open dialog was cancelled");
t.log("open closed");
const saved = await HostBridge.invoke("plugin:dialog|save", {
  options: { defaultPath: "quor-overlay-1.png" },
});
t.equal(saved, null, "the save dialog was cancelled");
t.log("save closed");
// Unsaved work, when the walk asks for it: the close question needs some.
const edit = () =>
  fetch(HostBridge.convertFileSrc(SIGNALS + "/edit", "asset")).then(
    (r) => r.ok,
    () => false,
  );
await t.waitFor(edit, "the walk to ask for an edit", 120000);
const field = document.querySelector(".field-input");
field.value = "unsaved";
field.dispatchEvent(new Event("input", { bubbles: true }));
const walked = () =>
  fetch(HostBridge.convertFileSrc(SIGNALS + "/walked", "asset")).then(
    (r) => r.ok,
    () => false,
  );
await t.waitFor(walked, "the walk to end", 120000);
