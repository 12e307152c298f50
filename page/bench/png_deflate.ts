// The page's deflater against fflate, on the strips that the PNG export deflates
// (run: cd page && npm run bench:deflate).
//
// For each picture it makes the strips as the export's workers do (two for all but the
// smallest, filtered with Up, read in bands of 4 MiB), then times, best of RUNS, in turns:
// - ours, as the export runs it: `StripEncoder` (filter, Adler-32, deflate, framing), and its
//   deflate stage alone, where a row that repeats the row above is a run of zeros never read;
// - ours on the strip's filtered bytes written out in full (zeros included);
// - fflate at levels 1 and 6 on those same bytes, each strip but the last ended with a sync
//   flush so that the strips join, as ours do;
// - Node's zlib (native code, which the web view's page cannot call) at level 1, for scale.
// It prints milliseconds and compressed bytes for each, and the sums over the picture's
// strips. Figures only; no limits. Node runs V8; the app's page runs in JavaScriptCore.
// The script is built with its constants inlined (`--minify-syntax`), as the page's build
// inlines them: without that, V8 reads each named constant of the hot loop from memory, and
// the deflater takes a fifth longer than it does in the page.
//
// The photo is bench/png_export.js's made-up 4032 × 3024 phone photo, put through JPEG at
// quality 90 by ImageMagick's `convert` as that benchmark does through the web view (without
// `convert`, the pixels are used as made); the caption layer is a 1080 × 1920 frame, clear but
// for a translucent bar with white letters.

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { constants, deflateRawSync, inflateRawSync } from "node:zlib";
import { Deflate } from "fflate";
import { Deflater } from "../src/png_deflate";
import { StripEncoder } from "../src/png_strips";

const RUNS = 5;
/** As the page reads the canvas back (png_encoder.ts). */
const BAND_BYTES = 4 << 20;
const STRIP_WORKERS = 2;
const SPLIT_MIN_PIXELS = 1 << 16;
/** An IDAT chunk's length and type before its data, its CRC after; the zlib header. */
const CHUNK_HEAD = 8;
const CHUNK_TAIL = 4;
const ZLIB_HEAD = 2;

interface Picture {
  name: string;
  width: number;
  height: number;
  rgba: Uint8ClampedArray;
}

// ---- pictures -----------------------------------------------------------------------------

/** bench/png_export.js's phone-photo-like picture: smooth light and colour, sensor noise. */
function madePhoto(W: number, H: number): Uint8ClampedArray {
  const data = new Uint8ClampedArray(W * H * 4);
  let seed = 2463534242;
  const random = () => {
    seed ^= seed << 13;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    return (seed >>> 0) / 4294967296;
  };
  for (let y = 0; y < H; y++) {
    const v = y / H;
    for (let x = 0; x < W; x++) {
      const u = x / W;
      const wave = Math.sin(9 * u + 4 * v) * Math.cos(7 * v - 3 * u);
      const shade = 0.5 + 0.25 * wave + 0.1 * Math.sin((x + y) / 37);
      const noise = (random() + random() + random() - 1.5) * (6 + 8 * (1 - shade));
      const i = (y * W + x) * 4;
      data[i] = 40 + 170 * shade * (1 - 0.4 * v) + noise;
      data[i + 1] = 60 + 150 * shade * (0.6 + 0.4 * u) + noise;
      data[i + 2] = 90 + 120 * (1 - shade) * (0.5 + 0.5 * v) + noise;
      data[i + 3] = 255;
    }
  }
  return data;
}

/** The pixels through a JPEG at quality 90, as a photo comes; null without ImageMagick. */
function throughJpeg(rgba: Uint8ClampedArray, width: number, height: number) {
  const dir = mkdtempSync(join(tmpdir(), "png-deflate-bench-"));
  try {
    const raw = join(dir, "in.rgba");
    writeFileSync(raw, rgba);
    const size = `${width}x${height}`;
    const jpeg = join(dir, "photo.jpg");
    execFileSync("convert", ["-size", size, "-depth", "8", `rgba:${raw}`, "-quality", "90", jpeg]);
    return readRgba(jpeg, join(dir, "out.rgba"));
  } catch {
    return null;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

function readRgba(file: string, out: string): Uint8ClampedArray {
  execFileSync("convert", [file, "-depth", "8", "-alpha", "on", `rgba:${out}`]);
  return new Uint8ClampedArray(readFileSync(out));
}

function photo(width: number, height: number): Picture {
  const made = madePhoto(width, height);
  const jpeg = throughJpeg(made, width, height);
  const name = `${width} x ${height} photo${jpeg ? "" : " (no JPEG: convert missing)"}`;
  return { name, width, height, rgba: jpeg ?? made };
}

/** The fixture photo of the window tests, read with ImageMagick. */
function fixture(): Picture | null {
  const dir = mkdtempSync(join(tmpdir(), "png-deflate-bench-"));
  try {
    // The bench runs from page/.
    const file = join(process.cwd(), "../tests/e2e/fixtures/picture_800x600.jpg");
    const rgba = readRgba(file, join(dir, "out.rgba"));
    return { name: "800 x 600 fixture JPEG", width: 800, height: 600, rgba };
  } catch {
    return null;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** A caption layer: clear, but for a translucent black bar in the middle with white letters. */
function captionLayer(width: number, height: number): Picture {
  const rgba = new Uint8ClampedArray(width * height * 4);
  const top = Math.round(height * 0.476);
  const bottom = Math.round(height * 0.524);
  for (let y = top; y < bottom; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      const inText = y > top + 20 && y < bottom - 20 && x > width * 0.2 && x < width * 0.8;
      // Strokes a few pixels wide, edges antialiased.
      const stroke = inText ? Math.abs(((x * 7 + ((y * 3) >> 1)) % 23) - 11) : 99;
      if (stroke < 3) rgba.set([255, 255, 255, 255 - stroke * 60], i);
      else rgba.set([0, 0, 0, 107], i);
    }
  }
  return { name: `${width} x ${height} caption layer`, width, height, rgba };
}

// ---- strips ---------------------------------------------------------------------------------

interface Strip {
  rows: Uint8ClampedArray;
  width: number;
  height: number;
  first: boolean;
  last: boolean;
}

function strips(picture: Picture): Strip[] {
  const { width, height, rgba } = picture;
  const count = width * height >= SPLIT_MIN_PIXELS ? STRIP_WORKERS : 1;
  return Array.from({ length: count }, (_, i) => {
    const top = Math.floor((height * i) / count);
    const bottom = Math.floor((height * (i + 1)) / count);
    return {
      rows: rgba.subarray(top * width * 4, bottom * width * 4),
      width,
      height: bottom - top,
      first: i === 0,
      last: i === count - 1,
    };
  });
}

/** The export's way: bands in, one IDAT chunk out. */
function encodeStrip(strip: Strip) {
  const encoder = new StripEncoder(strip.width, strip.height, strip.first, strip.last);
  const bandBytes = Math.max(1, Math.floor(BAND_BYTES / (strip.width * 4))) * strip.width * 4;
  for (let at = 0; at < strip.rows.length; at += bandBytes)
    encoder.add(strip.rows.slice(at, at + bandBytes));
  return encoder.finish();
}

/** The strip's filtered bytes, written out in full: its chunk inflated. */
function filteredBytes(strip: Strip): Uint8Array {
  const { chunk } = encodeStrip(strip);
  const stream = chunk.subarray(
    CHUNK_HEAD + (strip.first ? ZLIB_HEAD : 0),
    chunk.length - CHUNK_TAIL,
  );
  return inflateRawSync(stream, { finishFlush: constants.Z_SYNC_FLUSH });
}

type Deflate1 = (bytes: Uint8Array, last: boolean) => number;

/** Ours, pushed in the bands' sizes as the export's worker pushes them. */
const ours: Deflate1 = (bytes, last) => {
  const deflater = new Deflater(bytes);
  for (let at = BAND_BYTES; at < bytes.length; at += BAND_BYTES) deflater.push(at);
  return deflater.finish(last).end;
};

function fflate(level: 1 | 6): Deflate1 {
  return (bytes, last) => {
    let size = 0;
    const stream = new Deflate({ level }, (chunk) => (size += chunk.length));
    if (last) {
      stream.push(bytes, true);
    } else {
      stream.push(bytes);
      stream.flush(true);
    }
    return size;
  };
}

const zlib1: Deflate1 = (bytes, last) =>
  deflateRawSync(bytes, { level: 1, flush: last ? undefined : constants.Z_SYNC_FLUSH }).length;

// ---- measuring ------------------------------------------------------------------------------

interface Figure {
  ms: number;
  bytes: number;
}

const ROWS = [
  "ours, the export's strip (all stages)",
  "ours, the export's deflate stage",
  "ours on the filtered bytes",
  "fflate level 1",
  "fflate level 6",
  "zlib level 1 (native)",
] as const;
type Row = (typeof ROWS)[number];

function measure(picture: Picture): { head: string; best: Map<Row, Figure> } {
  const parts = strips(picture);
  const filtered = parts.map(filteredBytes);
  const best = new Map<Row, Figure>();
  const note = (row: Row, ms: number, bytes: number) => {
    const old = best.get(row);
    if (!old || ms < old.ms) best.set(row, { ms, bytes });
  };
  const timed = (row: Row, deflate: Deflate1) => {
    let ms = 0;
    let bytes = 0;
    parts.forEach((strip, i) => {
      const start = performance.now();
      bytes += deflate(filtered[i], strip.last);
      ms += performance.now() - start;
    });
    note(row, ms, bytes);
  };
  for (let run = 0; run < RUNS; run++) {
    let ms = 0;
    let deflateMs = 0;
    let bytes = 0;
    for (const strip of parts) {
      const start = performance.now();
      const result = encodeStrip(strip);
      ms += performance.now() - start;
      deflateMs += result.stages.deflate;
      // The deflate stream: the chunk less its framing and the zlib header.
      bytes += result.chunk.length - CHUNK_HEAD - CHUNK_TAIL - (strip.first ? ZLIB_HEAD : 0);
    }
    note("ours, the export's strip (all stages)", ms, bytes);
    note("ours, the export's deflate stage", deflateMs, bytes);
    timed("ours on the filtered bytes", ours);
    timed("fflate level 1", fflate(1));
    timed("fflate level 6", fflate(6));
    timed("zlib level 1 (native)", zlib1);
  }
  const size = filtered.reduce((n, bytes) => n + bytes.length, 0);
  const head = `${picture.name}: ${parts.length} strip(s), ${(size / 1048576).toFixed(1)} MiB filtered`;
  return { head, best };
}

function print({ head, best: figures }: ReturnType<typeof measure>): void {
  console.log(`\n${head}`);
  const ref = figures.get("ours on the filtered bytes")!;
  console.log(
    `  ${"".padEnd(40)}${"ms".padStart(9)}${"bytes".padStart(12)}   vs ours on the bytes`,
  );
  for (const row of ROWS) {
    const { ms, bytes } = figures.get(row)!;
    const ratio = `time x${(ms / ref.ms).toFixed(2)}, size x${(bytes / ref.bytes).toFixed(3)}`;
    console.log(
      `  ${row.padEnd(40)}${ms.toFixed(1).padStart(9)}${String(bytes).padStart(12)}   ${ratio}`,
    );
  }
}

// Both deflaters compiled before the first figure counts.
const warm = captionLayer(256, 256);
measure(warm);

const pictures = [photo(4032, 3024), photo(640, 480), fixture(), captionLayer(1080, 1920)].filter(
  (picture): picture is Picture => picture !== null,
);
for (const picture of pictures) print(measure(picture));
console.log(`\nBest of ${RUNS} runs, each row's strips summed; bytes of the deflate streams.`);
