// Local-media URLs fetched by the page itself: the scope before and after a pick, ranges with
// their statuses, headers and exact bytes, multipart answers, HEAD, and a saved path with spaces
// and non-ASCII letters.

const url = (path) => HostBridge.convertFileSrc(path);
const bytes = async (response) => new Uint8Array(await response.arrayBuffer());
const same = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);
const ascii = (text) => new TextEncoder().encode(text);
const concat = (...parts) => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
};
// A fetch that the page is not allowed to read (a 416 carries no CORS header) rejects.
const rejects = async (promise) => promise.then(() => false, () => true);

const clip = `${t.fixtures}/clip.mp4`;

// Outside every configured folder: refused until a dialog picks it.
t.equal((await fetch(url(clip))).status, 403, "an unpicked file is refused");
t.queueDialog("open", clip);
t.equal(await HostBridge.invoke("plugin:dialog|open", { options: { multiple: false, directory: false } }),
  clip, "the pick");

const whole = await fetch(url(clip));
t.equal(whole.status, 200, "whole file status");
t.equal(whole.headers.get("Content-Type"), "video/mp4", "whole file type");
const all = await bytes(whole);
const size = all.length;
t.equal(whole.headers.get("Content-Length"), String(size), "whole file length");
t.check(size > 10000, "the fixture has some size");

// One range: 206, its place in the file (readable: exposed), its bytes.
let r = await fetch(url(clip), { headers: { Range: "bytes=0-9" } });
t.equal(r.status, 206, "bytes=0-9 status");
t.equal(r.headers.get("content-range"), `bytes 0-9/${size}`, "bytes=0-9 content-range");
t.check(same(await bytes(r), all.slice(0, 10)), "bytes=0-9 bytes");

r = await fetch(url(clip), { headers: { Range: "bytes=-500" } });
t.equal(r.headers.get("content-range"), `bytes ${size - 500}-${size - 1}/${size}`, "suffix content-range");
t.check(same(await bytes(r), all.slice(size - 500)), "suffix bytes: the last 500");

r = await fetch(url(clip), { headers: { Range: `bytes=${size - 3}-99999999` } });
t.check(same(await bytes(r), all.slice(size - 3)), "a last byte past the end is lowered");

// Several ranges: one multipart body, byte for byte.
r = await fetch(url(clip), { headers: { Range: "bytes=0-0,10-19" } });
t.equal(r.status, 206, "multipart status");
const type = r.headers.get("Content-Type") || "";
const boundary = type.replace(/^multipart\/byteranges; boundary=/, "");
t.check(/^[0-9a-f]{30,60}$/.test(boundary), `a fresh hex boundary: ${type}`);
const part = (first, last) =>
  concat(ascii(`\r\n--${boundary}\r\ncontent-type: video/mp4\r\ncontent-range: bytes ${first}-${last}/${size}\r\n\r\n`),
    all.slice(first, last + 1));
t.check(same(await bytes(r), concat(part(0, 0), part(10, 19), ascii(`\r\n--${boundary}--\r\n`))),
  "the multipart body, closing delimiter included");

// Unsatisfiable or malformed: 416 without the CORS header, so the page cannot read it.
for (const range of ["bytes=100-50", `bytes=${size}-`, "bytes=-0", "bytes=abc", "items=0-1"])
  t.check(await rejects(fetch(url(clip), { headers: { Range: range } })), `${range} is not readable (416)`);

// HEAD: the length and no body.
r = await fetch(url(clip), { method: "HEAD" });
t.equal([r.status, r.headers.get("Content-Length"), (await bytes(r)).length], [200, String(size), 0], "HEAD");

// Refused, missing and broken paths in the real web view.
t.equal((await fetch(url("/etc/hostname"))).status, 403, "a system file is refused");
// The same picked clip, named through a '..' that leads back to it: refused for the '..' alone.
const roundabout = `${t.fixtures}/../${t.fixtures.split("/").pop()}/clip.mp4`;
t.equal((await fetch(url(roundabout))).status, 403, `a '..' component is refused (${roundabout})`);
t.equal((await fetch(url(clip))).status, 200, "while the clip itself is served");
t.queueDialog("open", t.fixtures);
await HostBridge.invoke("plugin:dialog|open", { options: { multiple: false, directory: true } });
t.equal((await fetch(url(`${t.fixtures}/missing.png`))).status, 404, "a missing file in a picked folder");
r = await fetch(url(`${t.fixtures}`));
t.equal([r.status, r.headers.get("Content-Type"), await r.text()], [500, "text/plain", "Is a directory"], "a folder");

// A saved path with spaces and non-ASCII letters survives convertFileSrc and the handler.
const saved = `${t.tmp}/Été à la plage 1 (copie) #2.png`;
t.queueDialog("save", saved);
t.equal(await HostBridge.invoke("plugin:dialog|save", { options: { defaultPath: "x.png" } }), saved, "the save pick");
const png = await bytes(await fetch(url(`${t.fixtures}/picture_640x480.png`)));
await HostBridge.invoke("plugin:fs|write_file", png, { headers: { path: encodeURIComponent(saved), options: "undefined" } });
r = await fetch(url(saved));
t.equal([r.status, r.headers.get("Content-Type")], [200, "image/png"], "the saved picture is served");
t.check(same(await bytes(r), png), "with its bytes");
