// Driven by accessibility.sh: accessibility_walk.py reads the application's accessible tree,
// presses F8 in the page when it wants the dialogs, and closes each one it has checked.
const f8 = new Promise((resolve) =>
  document.addEventListener("keydown", (event) => event.key === "F8" && resolve(), { once: false }),
);
t.log("ready");
await f8;
const opened = await HostBridge.invoke("plugin:dialog|open", {
  options: { filters: [{ name: "Supported media", extensions: ["png", "jpg"] }] },
});
t.equal(opened, null, "the open dialog was cancelled");
t.log("open closed");
const saved = await HostBridge.invoke("plugin:dialog|save", { options: { defaultPath: "quor-overlay-1.png" } });
t.equal(saved, null, "the save dialog was cancelled");
t.log("save closed");
