// Files that cannot be shown, picked through the open dialog: each is named in the drop zone with
// its reason, the captions stay, and "Export PNG" then writes nothing and says why. Between two
// of them a good picture shows that a new choice clears the old preview at once.

const $ = (sel) => document.querySelector(sel);

// The files, written here through the page's own commands (the save dialog admits the path).
async function writeFixture(name, bytes) {
  t.queueDialog("save", `${t.tmp}/${name}`);
  const path = await HostBridge.invoke("plugin:dialog|save", { options: { defaultPath: name } });
  await HostBridge.invoke("plugin:fs|write_file", bytes, { headers: { path: encodeURIComponent(path) } });
  return path;
}
const fixture = async (name) => new Uint8Array(await (await fetch(HostBridge.convertFileSrc(`${t.fixtures}/${name}`))).arrayBuffer());
// The fixtures are read through the page's media URLs: pick them once to admit them.
for (const name of ["picture_800x600.jpg", "sound_only.mp4"]) await t.pick(`${t.fixtures}/${name}`);
const jpeg = await fixture("picture_800x600.jpg");

const OTHER_TYPE = "Quorvex opens pictures (PNG, JPEG, WebP, GIF, HEIC, HEIF) and videos (MP4, MOV, WebM, M4V) only.";
const cases = [
  ["not media", await writeFixture("notes.txt", new TextEncoder().encode("shopping list\n")), OTHER_TYPE],
  ["a text file named .jpg", await writeFixture("photo.jpg", new TextEncoder().encode("not a photo at all\n")),
    "It is not a picture or a video."],
  ["a truncated JPEG", await writeFixture("cut short.jpg", jpeg.slice(0, jpeg.length - 200)),
    "The picture is damaged or incomplete."],
  ["a zero-byte file", await writeFixture("empty.png", new Uint8Array(0)), "The file is empty."],
  ["a video with no video stream", `${t.fixtures}/sound_only.mp4`, null],
];

const field = $(".field-input");
field.focus();
field.select();
document.execCommand("insertText", false, "kept through it all");

for (const [what, path, reason] of cases) {
  // A good picture first: the bad file must take its place at once, not leave it on screen.
  await t.pick(`${t.fixtures}/picture_800x600.jpg`);
  t.equal($(".file-drop-name")?.textContent, "picture_800x600.jpg", `${what}: the good picture first`);
  const name = path.split("/").pop();
  await t.pick(path);
  t.equal($(".file-drop-problem .file-drop-name")?.textContent, `Cannot open \u201c${name}\u201d`, `${what}: named`);
  const said = $(".file-drop-reason")?.textContent;
  t.log(`${what}: ${said}`);
  if (reason) t.equal(said, reason, `${what}: the reason`);
  // The player may report a file of sound only as one it cannot show, or as one without video.
  else t.check(["It holds no video, only sound.", "Its video format or codec is not supported."].includes(said), `${what}: the reason, got ${said}`);
  t.equal($(".file-drop").getAttribute("role"), "button", `${what}: the zone stays the picker`);
  t.equal($(".file-drop-problem").getAttribute("role"), "alert", `${what}: said to screen readers at once`);
  t.equal($("img.preview-media:not(.preview-media--pending)"), null, `${what}: the old picture is gone`);
  t.equal($(".field-input").value, "kept through it all", `${what}: the captions stay`);

  const dialogs = t.dialogRequests().length;
  $(".btn-primary").click();
  await t.waitFor(() => $(".export-error"), `${what}: the export to say why`, 10000);
  t.equal($(".export-error").textContent, `Nothing was exported. Cannot open \u201c${name}\u201d. ${said}`, `${what}: the export's message`);
  t.equal(t.dialogRequests().length, dialogs, `${what}: no save dialog`);
  t.equal($(".export-toast"), null, `${what}: no notice`);
  t.equal([$(".btn-primary").textContent, $(".btn-primary").disabled], ["Export PNG", false], `${what}: the button is back`);
}

// The truncated JPEG once more, dropped this time: the same message.
const cut = new File([jpeg.slice(0, jpeg.length / 2)], "dropped.jpg", { type: "image/jpeg" });
const transfer = new DataTransfer();
transfer.items.add(cut);
$(".file-drop").dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer }));
await t.waitFor(() => $(".file-drop-problem .file-drop-name")?.textContent === "Cannot open \u201cdropped.jpg\u201d",
  "the dropped JPEG to be judged", 10000);
t.equal($(".file-drop-reason")?.textContent, "The picture is damaged or incomplete.", "a dropped truncated JPEG");
