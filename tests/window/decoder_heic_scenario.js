// Driven by decoder_crash_heic.sh and decoder_huge_heic.sh: a HEIC picture whose conversion
// fails in the decoder helper (crashed from outside, or refused for the size it declares) is
// chosen but shows no picture, as any picture the web view cannot read; then a JPEG picked next
// previews and exports. HEIC, JPEG and OUT come from the script.
const $ = (sel) => document.querySelector(sel);

await t.pick(HEIC);
t.log("picked");
await t.waitFor(() => $("img.preview-media")?.complete, "the picture to settle", 120000);
t.equal($("img.preview-media").naturalWidth, 0, "no picture for a HEIC the helper could not convert");
t.equal($(".file-drop-name")?.textContent, HEIC.split("/").pop(), "the HEIC is the chosen file");
t.log("heic settled");

await t.pick(JPEG);
await t.waitFor(() => $("img.preview-media")?.naturalWidth === 800, "the JPEG's preview", 15000);
await t.exportPng(`${OUT}/after.png`);
t.log("exported after");
