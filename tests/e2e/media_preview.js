// Picked media shown by the page itself: a picture whose pixels stay readable for the export,
// and videos (H.264 MP4 and VP8 WebM) that play in the page's own preview element through the
// loopback relay. A file outside the scope fails to load.

const $ = (sel) => document.querySelector(sel);
const url = (path) => HostBridge.convertFileSrc(path);


function loadImage(src, crossOrigin) {
  return new Promise((resolve) => {
    const image = new Image();
    if (crossOrigin) image.crossOrigin = crossOrigin;
    // Loaded is not yet drawable: a drawImage right after the load can draw nothing here.
    image.onload = () => image.decode().then(() => resolve(image), () => resolve(image));
    image.onerror = () => resolve(null);
    image.src = src;
  });
}

// A picture outside the scope does not load.
t.equal(await loadImage(url(`${t.fixtures}/picture_640x480.png`), "anonymous"), null, "an unpicked picture fails");

// Picked: the preview shows it at its natural size ...
await t.pick(`${t.fixtures}/picture_640x480.png`);
const preview = $("img.preview-media");
t.equal(preview.getAttribute("src"), url(`${t.fixtures}/picture_640x480.png`), "the preview uses the local-media URL");
await t.waitFor(() => preview.naturalWidth > 0, "the preview to load");
t.equal([preview.naturalWidth, preview.naturalHeight], [640, 480], "natural size");

// ... and loaded again for the export with crossOrigin "anonymous", it leaves a canvas readable.
const image = await loadImage(preview.getAttribute("src"), "anonymous");
t.check(image !== null, "the anonymous CORS load succeeds");
const canvas = document.createElement("canvas");
canvas.width = 640;
canvas.height = 480;
const context = canvas.getContext("2d");
context.drawImage(image, 0, 0);
let pixels = null;
try {
  pixels = [context.getImageData(10, 10, 1, 1).data, context.getImageData(630, 470, 1, 1).data].map((d) => [...d]);
} catch (error) {
  t.check(false, `the canvas is tainted: ${error}`);
}
t.equal(pixels, [[200, 40, 40, 255], [40, 200, 40, 255]], "pixels read back");
const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
t.check(blob && blob.size > 0, "toBlob works on the canvas");

// Videos: the page sets its local-media URL; the element plays from the relay.
for (const name of ["clip.mp4", "clip.webm"]) {
  await t.pick(`${t.fixtures}/${name}`);
  const video = $("video.preview-media");
  t.check(video?.src.startsWith("http://127.0.0.1:"), `${name}: the element loads from the relay (${video?.src})`);
  // Enough to play through, not just the first frame: the engine acts on its loading reports
  // late, and a play() that comes before them can be paused for buffering for good.
  await t.waitFor(() => video.readyState >= 4 || video.error, `${name} to load`, 15000);
  t.check(!video.error, `${name}: no media error (${video.error?.code})`);
  video.muted = true;
  // Where it stands before play(): the promise can settle late on a busy machine, when the
  // two-second clip has nearly ended.
  const start = video.currentTime;
  await video.play().catch((error) => t.log(`${name}: play refused:`, String(error)));
  await t.waitFor(() => video.currentTime > start + 0.3, `${name} to play`, 15000);
}

// Refused videos fail to load through the relay as well: a real video behind a ".." component,
// and a system file outside the scope.
for (const path of [`${t.fixtures}/../fixtures/clip.mp4`, "/etc/hostname"]) {
  const stray = document.createElement("video");
  stray.muted = true;
  stray.src = url(path);
  await t.waitFor(() => stray.error, `${path} to fail`, 15000);
  t.check(stray.error && stray.readyState === 0, `nothing of ${path} was played`);
}
