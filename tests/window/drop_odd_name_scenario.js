// Driven by drop_odd_name.sh: a picture whose file name is not UTF-8 (Latin-1 "caf\xe9.png") is
// dragged from another program onto the drop zone. The name reaches the page as the desktop
// shows it, with U+FFFD for the byte that is not UTF-8; the file's contents still come through
// its one-time URL; and the host keeps answering.
const zone = document.querySelector(".file-drop");
const rect = zone.getBoundingClientRect();
t.log(`dropzone ${Math.round(rect.left + rect.width / 2)} ${Math.round(rect.top + rect.height / 2)} ${innerHeight}`);

const name = () => document.querySelector(".file-drop-name")?.textContent;
await t.waitFor(() => name() === "caf\uFFFD.png", "the non-UTF-8 name, shown with U+FFFD", 40000);
await t.waitFor(() => !document.querySelector(".file-drop").getAttribute("aria-busy"), "the picture on screen", 20000);
const img = document.querySelector("img.preview-media");
t.check(img && img.src.startsWith("blob:"), `the picture previews from an object URL: ${img?.src}`);
await t.waitFor(() => img && img.complete && img.naturalWidth === 640, "the picture to load");
t.equal(document.querySelector(".file-drop-size")?.textContent, "2 KB", "its size");
t.equal(await HostBridge.invoke("plugin:app|version"), "0.1.0", "the host still answers");
t.log("odd name received");
