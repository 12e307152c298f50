// Captions' styles through the host's project commands, from the real page: a version 2 file
// opened keeps its styles, saved again it is the same, and autosave takes them.
const invoke = HostBridge.invoke;
const style = {
  size: 140, textColour: "#ffd60a", barColour: "#000000", barOpacity: 0, outline: 12,
  outlineColour: "#101010", shadow: true, bold: true, align: "left", font: "DejaVu Sans",
};
const captions = [
  { text: "plain", position: 50 },
  { text: "styled", position: 85, style },
];
const file = { format: "quorvex-project", version: 2, media: null, captions,
               editor: { selectedIndex: 1 } };

// A file written through the save dialog and the whole-file write, then opened.
const written = `${t.tmp}/styled.quorvex`;
t.queueDialog("save", written);
await invoke("plugin:dialog|save", { options: {} });
await invoke("plugin:fs|write_file", new TextEncoder().encode(JSON.stringify(file)),
  { headers: { path: encodeURIComponent(written) } });
async function open(path) {
  t.queueDialog("open", path);
  await invoke("plugin:dialog|open", { options: {} });
  return invoke("plugin:project|read", { path });
}
const opened = await open(written);
t.equal(opened.project.captions, captions, "the opened project keeps its styles");
t.equal(opened.media, "none", "no media");

// Saved again: the same captions come back.
const saved = `${t.tmp}/saved again.quorvex`;
t.queueDialog("save", saved);
await invoke("plugin:dialog|save", { options: {} });
const content = { captions: opened.project.captions, editor: { selectedIndex: 1 }, media: null };
await invoke("plugin:project|save", { path: saved, project: content });
t.equal((await open(saved)).project.captions, captions, "saved and opened again, the same");

// Autosave takes the styles by the same rules, and refuses one that is off.
t.equal(await invoke("plugin:project|autosave", { project: content }), null, "autosaved");
let refusal = "";
try {
  const off = { ...content, captions: [{ text: "a", position: 50, style: { ...style, size: 301 } }] };
  await invoke("plugin:project|autosave", { project: off });
} catch (error) {
  refusal = error;
}
t.check(refusal.includes("caption 1\u2019s text size is out of range"), `refused: ${refusal}`);
await invoke("plugin:project|autosave", { project: null });
