// One horizontal strip of a PNG's image data: rows filtered, deflated and framed as an IDAT
// chunk. Strips made apart join into one zlib stream: the first carries the zlib header, every
// strip but the last ends with a sync flush (so the next strip's deflate blocks can follow on a
// byte boundary), the last ends the deflate stream, and the caller writes the Adler-32 of all
// the filtered bytes (combined from each strip's sum) in one more IDAT chunk.

import { deflateRaw } from "./png_deflate";
import { adler32, crc32, zlibHeader } from "./png_format";

export type Channels = 3 | 4;
export type Pixels = Uint8Array | Uint8ClampedArray;

export interface StripJob {
  /** The strip's RGBA rows as `getImageData` gives them, in bands of whole rows, top first. */
  readonly bands: readonly Pixels[];
  readonly width: number;
  /** True when the first band starts with one more row: the last row of the strip above,
   * which the filter of the strip's first row looks at. */
  readonly aboveRow: boolean;
  /** 3 writes RGB (the alpha bytes are dropped), 4 writes RGBA. */
  readonly channels: Channels;
  readonly first: boolean;
  readonly last: boolean;
}

export interface StripResult {
  /** The IDAT chunk, CRC included. */
  readonly chunk: Uint8Array<ArrayBuffer>;
  /** Adler-32 of the strip's filtered bytes, and how many there are. */
  readonly adler: number;
  readonly length: number;
  /** Milliseconds spent in each stage, for the export's timeline. */
  readonly stages: Record<string, number>;
}

/** True when every alpha byte of the RGBA pixels from row `fromRow` on is 255. */
export function allOpaque(pixels: Pixels, width: number, fromRow = 0): boolean {
  for (let i = fromRow * width * 4 + 3; i < pixels.length; i += 4) if (pixels[i] !== 255) return false;
  return true;
}

// Filter types of a PNG row.
const SUB = 1;
const UP = 2;

/** A chunk's length and type before its data, and its CRC after. */
const CHUNK_HEAD = 8;
const CHUNK_TAIL = 4;

/** Filters, deflates and frames one strip. */
export function encodeStrip(job: StripJob): StripResult {
  const { width, channels, first, last } = job;
  const sourceRow = width * 4;
  const stride = width * channels + 1;
  const stages = { filter: 0, adler: 0, deflate: 0, frame: 0 };
  let t0 = performance.now();
  const lap = (stage: keyof typeof stages) => {
    const t1 = performance.now();
    stages[stage] += t1 - t0;
    t0 = t1;
  };

  // The strip's rows filtered into one run of bytes, which the deflater searches for repeats.
  let rowsInBands = 0;
  for (const band of job.bands) rowsInBands += band.length / sourceRow;
  const count = rowsInBands - (job.aboveRow ? 1 : 0);
  const filtered = new Uint8Array(count * stride);
  let above: Pixels | null = null;
  let r = job.aboveRow ? -1 : 0;
  for (const band of job.bands) {
    for (let offset = 0; offset < band.length; offset += sourceRow, r++) {
      const row = band.subarray(offset, offset + sourceRow);
      if (r >= 0) filterRow(row, above, channels, filtered.subarray(r * stride));
      above = row;
    }
  }
  lap("filter");
  const adler = adler32(filtered);
  lap("adler");

  // The chunk is written around the deflated bytes in the deflater's own buffer.
  const header = first ? zlibHeader(1) : new Uint8Array(0);
  const { bytes, end } = deflateRaw(filtered, last, CHUNK_HEAD + header.length, CHUNK_TAIL);
  lap("deflate");
  bytes.set(header, CHUNK_HEAD);
  const view = new DataView(bytes.buffer);
  view.setUint32(0, end - CHUNK_HEAD);
  for (let i = 0; i < 4; i++) bytes[4 + i] = "IDAT".charCodeAt(i);
  view.setUint32(end, crc32(bytes.subarray(4, end)));
  const chunk = bytes.subarray(0, end + CHUNK_TAIL);
  lap("frame");
  return { chunk, adler, length: count * stride, stages };
}

/**
 * Writes the filter type and the filtered bytes of the RGBA `row` into `out`, with `channels`
 * bytes per pixel: Up, or Sub for the image's first row (`above` null), where Up would be no
 * filter at all.
 *
 * NOTE: One fixed filter, chosen by measurement on a noisy 12-megapixel photo: Up gave the
 * smallest file (Sub +4 %, Paeth +7 %, choosing Sub/Up/Paeth per row by the smallest sum of
 * absolute values +2 %) and is also the cheapest to compute. On flat layers and screenshots Up
 * turns repeated rows into zeros, which the deflater takes almost for free.
 */
function filterRow(row: Pixels, above: Pixels | null, channels: Channels, out: Uint8Array): void {
  const n = row.length;
  if (above) {
    out[0] = UP;
    if (channels === 4) {
      for (let i = 0; i < n; i++) out[i + 1] = row[i] - above[i];
    } else {
      for (let i = 0, o = 1; i < n; i += 4, o += 3) {
        out[o] = row[i] - above[i];
        out[o + 1] = row[i + 1] - above[i + 1];
        out[o + 2] = row[i + 2] - above[i + 2];
      }
    }
    return;
  }
  out[0] = SUB;
  for (let c = 0; c < channels; c++) out[1 + c] = row[c];
  for (let i = 4, o = 1 + channels; i < n; i += 4, o += channels) {
    for (let c = 0; c < channels; c++) out[o + c] = row[i + c] - row[i + c - 4];
  }
}

/**
 * How many rows of the RGBA `pixels` repeat the row before them exactly; `above` is the row
 * before the first, if any. Such rows filter to zeros.
 */
export function repeatedRows(pixels: Pixels, width: number, above: Pixels | null): number {
  // Whole pixels compared at once; a row of a photo differs within its first few.
  const words = new Uint32Array(pixels.buffer, pixels.byteOffset, pixels.length >> 2);
  const previous = above && new Uint32Array(above.buffer, above.byteOffset, width);
  let count = 0;
  for (let start = 0; start < words.length; start += width) {
    const before = start > 0 ? start - width : -1;
    if (before < 0 && !previous) continue;
    let same = true;
    for (let x = 0; x < width; x++) {
      if (words[start + x] !== (before < 0 ? previous![x] : words[before + x])) {
        same = false;
        break;
      }
    }
    if (same) count++;
  }
  return count;
}

// ---- the worker's side of one strip --------------------------------------------------------

/** The page's messages to a strip worker, in the order they come for one strip. */
export type StripRequest =
  | {
      /** A new strip: the first band starts with the row above the strip when `aboveRow`. */
      readonly type: "begin";
      readonly width: number;
      readonly aboveRow: boolean;
    }
  | { readonly type: "band"; readonly pixels: Uint8ClampedArray }
  | { readonly type: "opaque?" }
  /** Encode a made-up strip and drop it, so the engine has compiled the hot loops before the
   * first real export (on a phone photo that halves the first export's time). */
  | { readonly type: "warm-up" }
  | {
      readonly type: "encode";
      readonly channels: Channels;
      readonly first: boolean;
      readonly last: boolean;
    };

export type StripReply =
  | { readonly type: "opaque"; readonly opaque: boolean }
  | ({ readonly type: "encoded" } & StripResult)
  | { readonly type: "failed"; readonly message: string };

/**
 * The strip worker's message handler: it gathers the strip's bands (answering nothing), says
 * whether they are all opaque, and encodes them. The page chooses between RGB and RGBA only
 * once every strip has answered, so the bands wait here until then.
 */
export function stripWorker(): (request: StripRequest) => StripReply | null {
  let bands: Uint8ClampedArray[] = [];
  let width = 0;
  let aboveRow = false;
  let opaque = true;
  return (request) => {
    try {
      switch (request.type) {
        case "begin":
          ({ width, aboveRow } = request);
          bands = [];
          opaque = true;
          return null;
        case "band":
          // The row above belongs to the strip above, which judges it.
          opaque &&= allOpaque(request.pixels, width, bands.length === 0 && aboveRow ? 1 : 0);
          bands.push(request.pixels);
          return null;
        case "opaque?":
          return { type: "opaque", opaque };
        case "warm-up":
          warmUp();
          return null;
        case "encode": {
          if (bands.length === 0) throw new Error("no rows to encode");
          return { type: "encoded", ...encodeStrip({ bands, width, aboveRow, ...request }) };
        }
      }
    } catch (error) {
      return { type: "failed", message: String(error) };
    } finally {
      // Whatever the outcome, an encode ends the strip.
      if (request.type === "encode") bands = [];
    }
  };
}

/** A few megabytes of noisy pixels through both kinds of filtering and the deflater. */
function warmUp(): void {
  const width = 1024;
  const pixels = new Uint8ClampedArray(width * 512 * 4);
  let seed = 1;
  for (let i = 0; i < pixels.length; i++) {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    pixels[i] = (i & 3) === 3 ? 255 : (i >> 6) + (seed >>> 28);
  }
  for (const channels of [3, 4] as const) {
    encodeStrip({ bands: [pixels], width, aboveRow: false, channels, first: true, last: true });
  }
}
