// "Export PNG" on a picked photo: the pick through the open dialog, the preview, the export
// through the save dialog, until the notice names the file.
await t.waitFor(() => document.querySelector(".file-drop"), "the drop zone");
await t.pick(PHOTO);
await t.waitFor(() => document.querySelector(".preview-media")?.naturalWidth > 0, "the preview");
await t.exportPng(`${OUT}/photo-captioned.png`, 60000);
