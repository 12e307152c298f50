// Seeking near the end of a large picked video: the page's preview element plays there, and the
// relay serves the file by ranges. media_seek.sh puts the path of the generated video in LARGE
// and its SHA-256 digest in LARGE_SHA256.

const $ = (sel) => document.querySelector(sel);
const name = LARGE.split("/").pop();

t.queueDialog("open", LARGE);
$(".file-drop").click();
await t.waitFor(() => $(".file-drop-name")?.textContent === name, "the large video to be chosen");
// The name shows at once; the video element once the host has told its size.
const video = await t.waitFor(() => $("video.preview-media"), "the video element", 90000);
video.muted = true;
// The waits below only catch a hang, well within the runner's own limit: media_seek.sh runs the
// app under strace, where every new thread and every read of its processes waits for the tracer,
// and on a busy machine the metadata took over 15 s to come.
await t.waitFor(() => video.readyState >= 1 || video.error, "its metadata", 90000);
t.check(!video.error, `no media error (${video.error?.code})`);
const duration = video.duration;
t.check(duration >= 10, `a long video (${duration} s)`);

// Seek near the end at once: most of the file has not arrived yet.
const target = duration - 1.5;
const seeked = new Promise((resolve) => video.addEventListener("seeked", () => resolve(video.currentTime), { once: true }));
video.currentTime = target;
const landed = await Promise.race([seeked, t.sleep(60000).then(() => null)]);
t.check(landed !== null, "the seek completes");
t.log("the seek landed at", landed, "for", target);
t.check(landed !== null && Math.abs(landed - target) < 0.5, "the seek lands at its target");
await video.play().catch((error) => t.log("play refused:", String(error)));
await t.waitFor(() => video.currentTime > target + 0.5 || video.ended, "playback after the seek", 60000);
t.check(!video.error, "still no media error");

// The relay answers ranges at the end of the file, with the same bytes as the asset scheme. (A
// range of the form "bytes=N-" keeps the page's cross-origin fetch free of a preflight.)
const head = await fetch(HostBridge.convertFileSrc(LARGE), { method: "HEAD" });
const size = Number(head.headers.get("Content-Length"));
t.check(size >= 8 * 1024 * 1024, `a file of at least 8 MiB (${size})`);
const range = { headers: { Range: `bytes=${size - 4096}-` } };
const asset = await fetch(HostBridge.convertFileSrc(LARGE), range);
const relay = await fetch(video.src, range);
t.equal([relay.status, relay.headers.get("content-range")], [206, `bytes ${size - 4096}-${size - 1}/${size}`], "relay range");
const [a, b] = [new Uint8Array(await asset.arrayBuffer()), new Uint8Array(await relay.arrayBuffer())];
t.check(a.length === 4096 && a.every((x, i) => x === b[i]), "the same bytes on both transports");

// The whole file, streamed in chunks by both transports, arrives with the same bytes.
const hex = (buffer) => Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, "0")).join("");
const digest = async (response) => hex(await crypto.subtle.digest("SHA-256", await response.arrayBuffer()));
const wholeAsset = await fetch(HostBridge.convertFileSrc(LARGE));
const wholeRelay = await fetch(video.src);
t.equal([wholeAsset.status, wholeRelay.status, wholeRelay.headers.get("Content-Length")], [200, 200, String(size)], "whole answers");
t.equal([await digest(wholeAsset), await digest(wholeRelay)], [LARGE_SHA256, LARGE_SHA256], "the file's bytes on both transports");
