// PNG export against the web view's own encoder, in the real page
// (run: tests/under_x.sh build/test/quorvex-e2e --time-limit 400 bench/png_export.js).
//
// For a 4032 × 3024 noisy photo (a JPEG of about 3 MB, made here), a 640 × 480 picture and the
// 1080 × 1920 caption layer, it prints side by side: the time from the press of "Export PNG" to
// the save dialog being asked for, against `canvas.toBlob("image/png")` alone on the same
// canvas; the two files' sizes; and the longest stall of the page (the largest gap seen by a
// 16 ms interval timer) during each. Each is measured RUNS times, alternating, and the best
// run is printed (a busy machine only ever adds time); the photo's first press, which also
// starts the encoder's workers, is printed on its own line. Figures only; no limits.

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
const mib = (v) => `${(v / 1048576).toFixed(2)} MiB`;
const pad = (s, n) => String(s).padEnd(n);
const rows = [];
function row(label, ours, alone) {
  rows.push({ label, ours, alone });
  t.log(`${label}: press->dialog ${ms(ours.toDialog)}, toBlob ${ms(alone.time)}; ` +
    `${mib(ours.size)} against ${mib(alone.size)}; stall ${ms(ours.stall)} against ${ms(alone.stall)}`);
}

/** The best of RUNS runs of each, alternating; `first` is the export's first run. */
async function measure(label, exportLabel, draw, width, height) {
  const ours = [];
  const alone = [];
  for (let i = 0; i < RUNS; i++) {
    ours.push(await exportOnce(`${exportLabel}-${i}`));
    alone.push(await toBlobAlone(draw, width, height));
  }
  t.log(`${label} runs: press->dialog ${ours.map((r) => ms(r.toDialog)).join(", ")}; ` +
    `toBlob ${alone.map((r) => ms(r.time)).join(", ")}`);
  ours.forEach((r, i) => t.log(`${label} run ${i + 1} stages (ms): ${r.stages}`));
  const best = (runs, key) => runs.reduce((a, b) => (b[key] < a[key] ? b : a));
  const bestOurs = { ...best(ours, "toDialog"), stall: Math.min(...ours.map((r) => r.stall)) };
  const bestAlone = { ...best(alone, "time"), stall: Math.min(...alone.map((r) => r.stall)) };
  return { first: ours[0], ours: bestOurs, alone: bestAlone };
}

// The caption layer: the initial state, no media.
const layer = await measure("1080 x 1920 caption layer", "layer", (c) => drawBar(c, 1080, 1920), 1080, 1920);
row("1080 x 1920 caption layer", layer.ours, layer.alone);

// A small picture.
const small = `${t.fixtures}/picture_640x480.png`;
await pick(small, 640);
const smallImage = await loadPicture(small);
const smallRuns = await measure("640 x 480 picture", "small", (c) => {
  c.drawImage(smallImage, 0, 0);
  drawBar(c, 640, 480);
}, 640, 480);
row("640 x 480 picture", smallRuns.ours, smallRuns.alone);

// The photo.
const made = performance.now();
const jpeg = new Uint8Array(await (await makePhoto()).arrayBuffer());
const photoPath = await writeTmp("photo.jpg", jpeg);
t.log(`made the ${W} x ${H} photo: ${(jpeg.length / 1048576).toFixed(2)} MiB JPEG in ${(performance.now() - made).toFixed(0)} ms`);
await pick(photoPath, W);
const photoImage = await loadPicture(photoPath);
const photo = await measure(`${W} x ${H} photo`, "photo", (c) => {
  c.drawImage(photoImage, 0, 0);
  drawBar(c, W, H);
}, W, H);
row(`${W} x ${H} photo, first press`, photo.first, photo.alone);
row(`${W} x ${H} photo, best of ${RUNS}`, photo.ours, photo.alone);

t.log(pad("", 34) + pad("press->dialog", 15) + pad("toBlob alone", 14) + pad("x", 7) + pad("file", 11) +
  pad("toBlob file", 13) + pad("x", 7) + pad("stall", 10) + "toBlob stall");
for (const { label, ours, alone } of rows) {
  t.log(pad(label, 34) + pad(ms(ours.toDialog), 15) + pad(ms(alone.time), 14) +
    pad((ours.toDialog / alone.time).toFixed(3), 7) + pad(mib(ours.size), 11) + pad(mib(alone.size), 13) +
    pad((ours.size / alone.size).toFixed(3), 7) + pad(ms(ours.stall), 10) + ms(alone.stall));
}
t.log("goals for the photo: press->dialog <= 0.25 x toBlob (aim 0.15 x), file <= 1.25 x, stall < 250 ms; " +
  "the layer and the small picture no slower than toBlob");
