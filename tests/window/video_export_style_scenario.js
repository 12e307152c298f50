// A styled caption burnt into a video, set through the card's style section as a user sets it:
// the Outlined preset, red text, a green outline, 150 %. video_export_style.sh makes the clip
// (CLIP) and checks the files this writes: the caption layer ("Export PNG" of a video) at LAYER
// and the video with the caption burnt in (the host's menu item, which dispatches
// "quorvex-export-video" on the window) at VIDEO.

const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

await t.pick(CLIP);
await t.waitFor(() => $("video.preview-media")?.videoWidth > 0, "the preview of the clip", 15000);

const field = $(".field-input");
field.focus();
field.select();
document.execCommand("insertText", false, "HOLD ON");
await nextFrame();

$('button[aria-label="Caption 1 style"]').click();
const group = await t.waitFor(() => $('[role="group"][aria-label="Caption 1 style"]'), "the style section");
const control = (label) => $(`[aria-label="${label}"]`, group);
control("Preset").click();
const menu = await t.waitFor(() => $('[role="menu"][aria-label="Presets"]', group), "the presets");
$$('[role="menuitemradio"]', menu).find((item) => item.textContent === "Outlined").click();
await nextFrame();
for (const [label, value] of [["Text colour", "#ff2020"], ["Outline colour", "#20ff20"], ["Text size", "150"]]) {
  control(label).value = value;
  control(label).dispatchEvent(new Event("input", { bubbles: true }));
  await nextFrame();
}
t.equal($("span:not([aria-hidden])", control("Preset")).textContent, "Custom", "the preset shown");

await t.exportPng(LAYER);
t.queueDialog("save", VIDEO);
window.dispatchEvent(new Event("quorvex-export-video"));
const name = VIDEO.split("/").pop();
await t.waitFor(() => $(".export-toast__path")?.textContent === name, `the notice for ${name}`, 120000);
