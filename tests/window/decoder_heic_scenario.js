// Driven by decoder_crash_heic.sh and decoder_huge_heic.sh: a HEIC picture whose conversion
// fails in the decoder helper (crashed from outside, or refused for the size it declares) is
// named as a picture that cannot be shown, with its reason, as any the web view cannot read;
// then a JPEG picked next previews and exports. HEIC, JPEG and OUT come from the script.
const $ = (sel) => document.querySelector(sel);
const name = HEIC.split("/").pop();

t.log("picking");
// Until the zone names the file as one it cannot open (the crash test's script meanwhile
// crashes every conversion of it).
await t.pick(HEIC, 150000);
t.equal($(".file-drop-problem .file-drop-name")?.textContent, `Cannot open \u201c${name}\u201d`,
  "the HEIC is named as a picture that cannot be shown");
t.check($(".file-drop-reason")?.textContent, "with a reason");
t.log("the reason:", $(".file-drop-reason")?.textContent);
t.equal($("img.preview-media:not(.preview-media--pending)"), null, "no picture for it");
t.log("heic settled");

await t.pick(JPEG);
await t.waitFor(() => $("img.preview-media")?.naturalWidth === 800, "the JPEG's preview", 15000);
await t.exportPng(`${OUT}/after.png`);
t.log("exported after");
