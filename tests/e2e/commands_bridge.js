// Commands from the real page through HostBridge.invoke: refusals, dialogs feeding the scopes,
// stat, whole-file and streaming writes, and many commands in flight at once.
const invoke = HostBridge.invoke;

async function rejection(promise) {
  try {
    await promise;
    return "(resolved)";
  } catch (error) {
    return error;
  }
}

// Refused commands reject with the exact text, before anything runs.
for (const name of ["plugin:fs|read", "plugin:fs|remove", "plugin:window|set_title",
                    "plugin:opener|open_path", "plugin:FS|stat", "plugin:fs|stat "]) {
  t.equal(await rejection(invoke(name, { path: "/etc/passwd" })), `Command ${name} not allowed by ACL`,
    `${name} is refused`);
}
t.equal(await rejection(invoke("version")), "Command version not found", "application commands");
t.equal(await rejection(invoke("plugin:fs|stat", {})), "command stat missing required key path", "missing key");
t.equal(await rejection(invoke("plugin:fs|stat", new Uint8Array([1]))),
  "command stat expected a value for key path but the IPC call used a bytes payload", "bytes payload");

// Save dialog → write_file of bytes → the file holds exactly those bytes.
const target = `${t.tmp}/export é 1.png`;
t.queueDialog("save", target);
const saved = await invoke("plugin:dialog|save", {
  options: { defaultPath: "quor-overlay-1.png", filters: [{ name: "PNG image", extensions: ["png"] }] },
});
t.equal(saved, target, "save dialog answers the chosen path");
t.equal(t.dialogRequests()[0], { defaultPath: "quor-overlay-1.png", filters: [{ name: "PNG image", extensions: ["png"] }] },
  "the dialog saw the page's options");
const bytes = new Uint8Array(256 * 1024);
for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7 + (i >> 8)) & 0xff;
t.equal(await invoke("plugin:fs|write_file", bytes, { headers: { path: encodeURIComponent(saved), options: "undefined" } }),
  null, "write_file answers null");
const metadata = await invoke("plugin:fs|stat", { path: saved });
t.equal(metadata.size, bytes.length, "stat gives the written size");
t.equal(Object.keys(metadata), ["isFile", "isDirectory", "isSymlink", "size", "mtime", "atime", "birthtime",
  "readonly", "fileAttributes", "dev", "ino", "mode", "nlink", "uid", "gid", "rdev", "blksize", "blocks"],
  "metadata keys in order");
const served = new Uint8Array(await (await fetch(HostBridge.convertFileSrc(saved))).arrayBuffer());
t.check(served.length === bytes.length && served.every((b, i) => b === bytes[i]),
  "the file holds exactly the bytes sent");

// Replacing it: the new, shorter content is all that remains.
await invoke("plugin:fs|write_file", new Uint8Array([1, 2, 3]), { headers: { path: encodeURIComponent(saved) } });
t.equal((await invoke("plugin:fs|stat", { path: saved })).size, 3, "a replaced file has the new length");

// Open dialog → stat of that path; a path no dialog returned is forbidden.
const other = `${t.tmp}/other.bin`;
t.queueDialog("save", other);
await invoke("plugin:dialog|save", { options: {} });
await invoke("plugin:fs|write_file", [5, 6], { headers: { path: encodeURIComponent(other) } });
t.queueDialog("open", other);
const picked = await invoke("plugin:dialog|open", { options: { multiple: false, directory: false } });
t.equal(picked, other, "open dialog answers the picked path");
t.equal((await invoke("plugin:fs|stat", { path: picked })).size, 2, "stat of the picked file");
const stranger = `${t.tmp}/never-picked.bin`;
t.equal(await rejection(invoke("plugin:fs|stat", { path: stranger })), `forbidden path: ${stranger}`,
  "stat of a path that no dialog returned");
t.equal(await rejection(invoke("plugin:fs|stat", { path: "https://example.com/x" })), "URL is not a valid path",
  "a remote URL is no path");

// Cancel answers null and adds nothing.
t.queueDialog("open", null);
t.equal(await invoke("plugin:dialog|open", { options: {} }), null, "cancelled open dialog");
t.queueDialog("save", null);
t.equal(await invoke("plugin:dialog|save", { options: {} }), null, "cancelled save dialog");
t.equal(await rejection(invoke("plugin:fs|stat", { path: stranger })), `forbidden path: ${stranger}`,
  "a cancel admits nothing");

// The streaming form, with a Map for arguments and nested bytes.
const streamed = `${t.tmp}/streamed.bin`;
t.queueDialog("save", streamed);
await invoke("plugin:dialog|save", { options: {} });
const rid = await invoke("plugin:fs|open",
  new Map([["path", streamed], ["options", { read: false, create: true, write: true }]]));
t.check(Number.isInteger(rid), "open answers a resource number");
t.equal(await invoke("plugin:fs|write", { rid, data: new Uint8Array([9, 8, 7]) }), 3, "write answers its count");
t.equal(await invoke("plugin:fs|write", { rid, data: [6] }), 1, "second write");
t.equal(await invoke("plugin:resources|close", { rid }), null, "close");
t.equal(await rejection(invoke("plugin:fs|write", { rid, data: [1] })), `The resource id ${rid} is invalid.`,
  "a closed resource is gone");
t.equal((await invoke("plugin:fs|stat", { path: streamed })).size, 4, "streamed bytes arrived");

// Many commands in flight: every one settles, soon, with its own answer (none is lost or
// swapped with another's).
const flights = [];
for (let i = 0; i < 60; i++) {
  flights.push(i % 3 === 0 ? invoke("plugin:app|version")
    : i % 3 === 1 ? invoke("plugin:path|basename", { path: `/a/file-${i}.png` })
    : invoke("plugin:fs|read", { rid: i }));
}
const outcomes = await Promise.race([
  Promise.allSettled(flights),
  new Promise((resolve) => setTimeout(() => resolve(null), 20000)),
]);
t.check(outcomes !== null, "all 60 commands in flight were answered within 20 s");
(outcomes || []).forEach((o, i) => {
  const expected = i % 3 === 0 ? { status: "fulfilled", value: "0.1.0" }
    : i % 3 === 1 ? { status: "fulfilled", value: `file-${i}.png` }
    : { status: "rejected", reason: "Command plugin:fs|read not allowed by ACL" };
  t.equal(o, expected, `flight ${i}`);
});

// The small answers of the other granted groups.
t.equal(await invoke("plugin:app|name"), "Quorvex", "app name");
t.equal(await invoke("plugin:window|title"), "Quorvex", "window title");
const size = await invoke("plugin:window|inner_size");
t.check(size.width > 0 && size.height > 0, `inner size ${JSON.stringify(size)}`);
t.equal(await rejection(invoke("plugin:opener|open_url", { url: "file:///etc/passwd" })),
  "Not allowed to open url file:///etc/passwd", "opener URL scope");
