// PNG export against the web view's own encoder, in the real page
// (run: tests/under_x.sh build/test/quorvex-e2e --time-limit 600 bench/png_export.js).
//
// For the 1080 × 1920 caption layer, a flat 640 × 480 picture, a 640 × 480 photo and a
// 4032 × 3024 noisy photo (JPEGs made here), it prints side by side:
// - ours: the time from the press of "Export PNG" to the save dialog being asked for;
// - the export as it was before the page had an encoder of its own, done here by the same
//   steps on the same picture: load it, draw it with a caption bar, `canvas.toBlob("image/png")`,
//   read the Blob's bytes back, ask for the save dialog (the same moment is timed);
// - `canvas.toBlob("image/png")` alone on a canvas drawn alike;
// the files' sizes; and the longest stall of the page (the largest gap seen by a 16 ms interval
// timer) during each. Each is measured RUNS times, the three in turns, and the best run is
// printed (a busy machine only ever adds time); each picture's first press is printed on its
// own line too (the layer's comes before the workers have been warmed up). Figures only; no
// limits.

const RUNS = 3;
const $ = (sel) => document.querySelector(sel);
const W = 4032;
const H = 3024;

// ---- a phone-photo-like picture: smooth light and colour, fine detail, sensor noise --------------

function makePhoto() {
  const canvas = document.createElement("canvas");
  canvas.width = W;
  canvas.height = H;
  const context = canvas.getContext("2d");
  const image = context.createImageData(W, H);
  const data = image.data;
  let seed = 2463534242;
  const random = () => {
    seed ^= seed << 13;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    return (seed >>> 0) / 4294967296;
  };
  // Broad shapes with some texture, as a scene has:
  // shade = 0.5 + 0.25 sin(9u + 4v) cos(7v − 3u) + 0.1 sin((x + y) / 37), each term split into
  // products of a column's and a row's factors so the loop below only multiplies.
  const column = (f) => Float64Array.from({ length: W }, (_, x) => f(x / W, x));
  const sin9u = column((u) => Math.sin(9 * u)), cos9u = column((u) => Math.cos(9 * u));
  const sin3u = column((u) => Math.sin(3 * u)), cos3u = column((u) => Math.cos(3 * u));
  const sinX = column((_, x) => Math.sin(x / 37)), cosX = column((_, x) => Math.cos(x / 37));
  for (let y = 0; y < H; y++) {
    const v = y / H;
    const s4 = Math.sin(4 * v), c4 = Math.cos(4 * v), s7 = Math.sin(7 * v), c7 = Math.cos(7 * v);
    const sY = Math.sin(y / 37), cY = Math.cos(y / 37);
    for (let x = 0; x < W; x++) {
      const u = x / W;
      const wave = (sin9u[x] * c4 + cos9u[x] * s4) * (c7 * cos3u[x] + s7 * sin3u[x]);
      const shade = 0.5 + 0.25 * wave + 0.1 * (sinX[x] * cY + cosX[x] * sY);
      // Roughly Gaussian noise of a few levels, stronger in the dark parts, as a sensor's.
      const noise = (random() + random() + random() - 1.5) * (6 + 8 * (1 - shade));
      const i = (y * W + x) * 4;
      data[i] = 40 + 170 * shade * (1 - 0.4 * v) + noise;
      data[i + 1] = 60 + 150 * shade * (0.6 + 0.4 * u) + noise;
      data[i + 2] = 90 + 120 * (1 - shade) * (0.5 + 0.5 * v) + noise;
      data[i + 3] = 255;
    }
  }
  context.putImageData(image, 0, 0);
  return new Promise((resolve) => canvas.toBlob(resolve, "image/jpeg", 0.9));
}

async function writeTmp(name, bytes) {
  const path = `${t.tmp}/${name}`;
  t.queueDialog("save", path);
  await HostBridge.invoke("plugin:dialog|save", { options: { defaultPath: name } });
  await HostBridge.invoke("plugin:fs|write_file", bytes, { headers: { path: encodeURIComponent(path), options: "undefined" } });
  return path;
}

async function pick(path, width) {
  t.queueDialog("open", path);
  $(".file-drop").click();
  const name = path.slice(path.lastIndexOf("/") + 1);
  await t.waitFor(() => $(".file-drop-name")?.textContent === name, `the picked ${name}`, 20000);
  await t.waitFor(() => $(".preview-media")?.naturalWidth === width, `the preview of ${name}`, 20000);
}

// ---- the longest gap between the ticks of a 16 ms interval ------------------------------------

function stallMeter() {
  let last = performance.now();
  let longest = 0;
  const timer = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }, 16);
  return {
    stop() {
      clearInterval(timer);
      return Math.max(longest, performance.now() - last);
    },
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 300));

// ---- one export through the button ----------------------------------------------------------

async function exportOnce(label) {
  const out = `${t.tmp}/${label}.png`;
  t.queueDialog("save", out);
  const before = t.dialogRequests().length;
  await settle();
  const meter = stallMeter();
  const pressed = performance.now();
  $(".btn-primary").click();
  let dialogAt = 0;
  while (!$(".export-toast")) {
    if (!dialogAt && t.dialogRequests().length > before) dialogAt = performance.now();
    if (performance.now() - pressed > 50000) break;
    await new Promise((resolve) => setTimeout(resolve, 1));
  }
  const stall = meter.stop();
  t.check($(".export-toast"), `${label}: the export finished`);
  const stages = stageLine(pressed, dialogAt);
  const { size } = await HostBridge.invoke("plugin:fs|stat", { path: out });
  // Let the notice go, so the next export's wait sees a fresh one.
  $(".export-toast") && (await t.waitFor(() => !$(".export-toast"), "the notice to go", 6000));
  return { toDialog: dialogAt - pressed, stall, size, out, stages };
}

// ---- where the time goes: the marks the export leaves on the page's timeline ------------------

/** "stage +ms" for each mark since the press (times from one mark to the next), then the
 * workers' own figures, then the dialog. */
function stageLine(pressed, dialogAt) {
  let last = pressed;
  const parts = [];
  for (const entry of performance.getEntriesByType("mark")) {
    if (entry.startTime < pressed) continue;
    parts.push(`${entry.name} +${(entry.startTime - last).toFixed(0)}`);
    last = entry.startTime;
    if (Array.isArray(entry.detail)) {
      const strips = entry.detail.map((stages) =>
        Object.entries(stages).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(" "));
      parts.push(`[workers: ${strips.join(" | ")}]`);
    } else if (entry.detail?.bands) {
      parts.push(`[bands: ${entry.detail.bands.join(" ")}]`);
    }
  }
  if (dialogAt) parts.push(`dialog +${(dialogAt - last).toFixed(0)}`);
  return parts.join(", ");
}

// ---- toBlob alone on the same canvas ---------------------------------------------------------

async function toBlobAlone(draw, width, height) {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  draw(canvas.getContext("2d"));
  await settle();
  const meter = stallMeter();
  const start = performance.now();
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
  const time = performance.now() - start;
  return { time, stall: meter.stop(), size: blob.size };
}

// ---- the export as it was: draw, toBlob, read the Blob back, then the dialog -------------------

/** The old export's steps on `url` (null: the caption layer), timed like `exportOnce`. */
async function oldExportOnce(url) {
  t.queueDialog("save", null);
  const before = t.dialogRequests().length;
  await settle();
  const meter = stallMeter();
  const pressed = performance.now();
  let dialogAt = 0;
  let size = 0;
  const run = (async () => {
    const canvas = document.createElement("canvas");
    let context;
    if (url) {
      const image = await new Promise((resolve, reject) => {
        const img = new Image();
        img.crossOrigin = "anonymous";
        img.onload = () => resolve(img);
        img.onerror = reject;
        img.src = url;
      });
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      context = canvas.getContext("2d");
      context.drawImage(image, 0, 0, canvas.width, canvas.height);
    } else {
      canvas.width = 1080;
      canvas.height = 1920;
      context = canvas.getContext("2d");
    }
    drawBar(context, canvas.width, canvas.height);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
    const bytes = new Uint8Array(await blob.arrayBuffer());
    size = bytes.length;
    await HostBridge.invoke("plugin:dialog|save", {
      options: { defaultPath: `quor-overlay-${Date.now()}.png`, filters: [{ name: "PNG Image", extensions: ["png"] }] },
    });
  })();
  let done = false;
  run.finally(() => (done = true));
  while (!done) {
    if (!dialogAt && t.dialogRequests().length > before) dialogAt = performance.now();
    await new Promise((resolve) => setTimeout(resolve, 1));
  }
  await run;
  if (!dialogAt) dialogAt = performance.now();
  return { toDialog: dialogAt - pressed, stall: meter.stop(), size };
}

async function loadPicture(path) {
  const image = new Image();
  image.crossOrigin = "anonymous";
  image.src = HostBridge.convertFileSrc(path, "asset");
  await image.decode();
  return image;
}

// A bar like the export's, so the layer's toBlob encodes a comparable image.
function drawBar(context, width, height) {
  context.fillStyle = "rgba(0, 0, 0, 0.42)";
  context.fillRect(0, height * 0.476, width, height * 0.048);
  context.fillStyle = "#fff";
  context.font = `400 ${Math.round(width * 0.0448)}px "Helvetica Neue", Helvetica, Arial, sans-serif`;
  context.textAlign = "center";
  context.textBaseline = "middle";
  context.fillText("night one in miami", width / 2, height / 2);
}

const ms = (v) => `${v.toFixed(0)} ms`;
const size = (v) => (v < 1048576 ? `${(v / 1024).toFixed(1)} KiB` : `${(v / 1048576).toFixed(2)} MiB`);
const pad = (s, n) => String(s).padEnd(n);
const ratio = (a, b) => (a / b).toFixed(2);
const rows = [];
function row(label, ours, old, alone) {
  rows.push({ label, ours, old, alone });
  t.log(`${label}: press->dialog ${ms(ours.toDialog)}, old export ${ms(old.toDialog)}, toBlob ${ms(alone.time)}; ` +
    `${size(ours.size)} against ${size(old.size)}; stall ${ms(ours.stall)} against ${ms(old.stall)} and ${ms(alone.stall)}`);
}

/** The best of RUNS runs of each, in turns; `first` holds each one's first run. */
async function measure(label, exportLabel, url, draw, width, height) {
  const ours = [];
  const old = [];
  const alone = [];
  for (let i = 0; i < RUNS; i++) {
    ours.push(await exportOnce(`${exportLabel}-${i}`));
    old.push(await oldExportOnce(url));
    alone.push(await toBlobAlone(draw, width, height));
  }
  t.log(`${label} runs: press->dialog ${ours.map((r) => ms(r.toDialog)).join(", ")}; ` +
    `old export ${old.map((r) => ms(r.toDialog)).join(", ")}; toBlob ${alone.map((r) => ms(r.time)).join(", ")}`);
  ours.forEach((r, i) => t.log(`${label} run ${i + 1} stages (ms): ${r.stages}`));
  const best = (runs, key) => ({
    ...runs.reduce((a, b) => (b[key] < a[key] ? b : a)),
    stall: Math.min(...runs.map((r) => r.stall)),
  });
  row(`${label}, first press`, ours[0], old[0], alone[0]);
  row(`${label}, best of ${RUNS}`, best(ours, "toDialog"), best(old, "toDialog"), best(alone, "time"));
}

const previewUrl = () => $(".preview-media").src;

// The caption layer: the initial state, no media.
await measure("1080 x 1920 caption layer", "layer", null, (c) => drawBar(c, 1080, 1920), 1080, 1920);

// A flat small picture: two colours side by side.
const small = `${t.fixtures}/picture_640x480.png`;
await pick(small, 640);
const smallImage = await loadPicture(small);
await measure("640 x 480 flat picture", "small", previewUrl(), (c) => {
  c.drawImage(smallImage, 0, 0);
  drawBar(c, 640, 480);
}, 640, 480);

// The photo, and the same scaled down to 640 × 480.
const made = performance.now();
const jpeg = new Uint8Array(await (await makePhoto()).arrayBuffer());
const photoPath = await writeTmp("photo.jpg", jpeg);
t.log(`made the ${W} x ${H} photo: ${(jpeg.length / 1048576).toFixed(2)} MiB JPEG in ${(performance.now() - made).toFixed(0)} ms`);
const photoImage = await loadPicture(photoPath);
const smallPhotoPath = await writeTmp("photo_640x480.jpg", await (async () => {
  const canvas = document.createElement("canvas");
  canvas.width = 640;
  canvas.height = 480;
  canvas.getContext("2d").drawImage(photoImage, 0, 0, 640, 480);
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/jpeg", 0.9));
  return new Uint8Array(await blob.arrayBuffer());
})());
await pick(smallPhotoPath, 640);
const smallPhoto = await loadPicture(smallPhotoPath);
await measure("640 x 480 photo", "small-photo", previewUrl(), (c) => {
  c.drawImage(smallPhoto, 0, 0);
  drawBar(c, 640, 480);
}, 640, 480);

await pick(photoPath, W);
await measure(`${W} x ${H} photo`, "photo", previewUrl(), (c) => {
  c.drawImage(photoImage, 0, 0);
  drawBar(c, W, H);
}, W, H);

t.log(pad("", 40) + pad("press->dialog", 15) + pad("old export", 12) + pad("x", 6) + pad("toBlob alone", 14) +
  pad("x", 6) + pad("file", 11) + pad("old file", 11) + pad("x", 6) + pad("stall", 9) + pad("old stall", 11) + "toBlob stall");
for (const { label, ours, old, alone } of rows) {
  t.log(pad(label, 40) + pad(ms(ours.toDialog), 15) + pad(ms(old.toDialog), 12) + pad(ratio(ours.toDialog, old.toDialog), 6) +
    pad(ms(alone.time), 14) + pad(ratio(ours.toDialog, alone.time), 6) + pad(size(ours.size), 11) + pad(size(old.size), 11) +
    pad(ratio(ours.size, old.size), 6) + pad(ms(ours.stall), 9) + pad(ms(old.stall), 11) + ms(alone.stall));
}
t.log("x: ours against the old export, against toBlob alone, and our file against the old one's. Goals for the " +
  "4032 x 3024 photo: press->dialog <= 0.25 x toBlob alone (aim 0.15 x), file <= 1.25 x, stall < 250 ms; the layer " +
  "and the 640 x 480 pictures no slower than the old export");
