// One horizontal strip of a PNG's image data: rows filtered, deflated and framed as an IDAT
// chunk. Strips made apart join into one zlib stream: the first carries the zlib header, every
// strip but the last ends with a sync flush (so the next strip's deflate blocks can follow on a
// byte boundary), the last ends the deflate stream, and the caller writes the Adler-32 of all
// the filtered bytes (combined from each strip's sum) in one more IDAT chunk.

import { Deflate, type DeflateOptions } from "fflate";
import { adler32, pngChunk, zlibHeader } from "./png_format";

export type Channels = 3 | 4;

type DeflateLevel = NonNullable<DeflateOptions["level"]>;

export interface StripJob {
  /** RGBA rows as `getImageData` gives them. */
  readonly pixels: Uint8Array | Uint8ClampedArray;
  readonly width: number;
  /** Rows of the strip itself. */
  readonly rows: number;
  /** True when `pixels` starts with one more row: the last row of the strip above, which the
   * filters of the strip's first row look at. */
  readonly aboveRow: boolean;
  /** 3 writes RGB (the alpha bytes are dropped), 4 writes RGBA. */
  readonly channels: Channels;
  /** Deflate level, 1 (fastest) to 9. */
  readonly level: number;
  readonly first: boolean;
  readonly last: boolean;
}

export interface StripResult {
  /** The IDAT chunk, CRC included. */
  readonly chunk: Uint8Array<ArrayBuffer>;
  /** Adler-32 of the strip's filtered bytes, and how many there are. */
  readonly adler: number;
  readonly length: number;
}

/** True when every alpha byte of the RGBA rows `fromRow` to `toRow` (exclusive) is 255. */
export function allOpaque(
  pixels: Uint8Array | Uint8ClampedArray,
  width: number,
  fromRow: number,
  toRow: number,
): boolean {
  const end = toRow * width * 4;
  for (let i = fromRow * width * 4 + 3; i < end; i += 4) if (pixels[i] !== 255) return false;
  return true;
}

// Filter types of a PNG row.
const SUB = 1;
const UP = 2;

// Rows handed to the deflater at a time: large enough to keep calls few, small enough that
// the filtered copy stays a small buffer beside the pixels.
const BLOCK_BYTES = 1 << 20;

/** Filters, deflates and frames one strip. */
export function encodeStrip(job: StripJob): StripResult {
  const { pixels, width, rows, channels, level, first, last } = job;
  const rowBytes = width * channels;
  const stride = rowBytes + 1;
  const rowsPerBlock = Math.max(1, Math.floor(BLOCK_BYTES / stride));

  const parts: Uint8Array[] = first ? [zlibHeader(level)] : [];
  const deflate = new Deflate({ level: level as DeflateLevel }, (data) => parts.push(data));

  // The current and previous rows packed to `channels` bytes per pixel; the filters read these.
  let previous = new Uint8Array(rowBytes);
  let current = new Uint8Array(rowBytes);
  let source = 0;
  if (job.aboveRow) {
    pack(pixels, 0, width, channels, previous);
    source = width * 4;
  }

  let adler = 1;
  let row = 0;
  while (row < rows) {
    const count = Math.min(rowsPerBlock, rows - row);
    const block = new Uint8Array(count * stride);
    for (let r = 0; r < count; r++, row++, source += width * 4) {
      pack(pixels, source, width, channels, current);
      const out = block.subarray(r * stride, (r + 1) * stride);
      filterRow(current, row > 0 || job.aboveRow ? previous : null, channels, out);
      const swap = previous;
      previous = current;
      current = swap;
    }
    adler = adler32(block, adler);
    deflate.push(block, last && row === rows);
  }
  if (!last) deflate.flush(true);

  return { chunk: pngChunk("IDAT", parts), adler, length: rows * stride };
}

/** Copies one RGBA row into `target` with `channels` bytes per pixel. */
function pack(
  pixels: Uint8Array | Uint8ClampedArray,
  offset: number,
  width: number,
  channels: Channels,
  target: Uint8Array,
): void {
  if (channels === 4) {
    target.set(pixels.subarray(offset, offset + width * 4));
    return;
  }
  for (let x = 0, i = offset, o = 0; x < width; x++, i += 4, o += 3) {
    target[o] = pixels[i];
    target[o + 1] = pixels[i + 1];
    target[o + 2] = pixels[i + 2];
  }
}

/**
 * Writes the filter type and the filtered bytes of `row` into `out`: Up, or Sub for the image's
 * first row (`above` null), where Up would be no filter at all.
 *
 * NOTE: One fixed filter, chosen by measurement on a noisy 12-megapixel photo: Up gave the
 * smallest file (Sub +4 %, Paeth +7 %, choosing Sub/Up/Paeth per row by the smallest sum of
 * absolute values +2 %) and is also the cheapest to compute. On flat layers and screenshots Up
 * turns repeated rows into zeros, which the deflater takes almost for free.
 */
function filterRow(row: Uint8Array, above: Uint8Array | null, bpp: number, out: Uint8Array): void {
  const body = out.subarray(1);
  if (above) {
    out[0] = UP;
    for (let i = 0; i < row.length; i++) body[i] = row[i] - above[i];
  } else {
    out[0] = SUB;
    for (let i = 0; i < bpp; i++) body[i] = row[i];
    for (let i = bpp; i < row.length; i++) body[i] = row[i] - row[i - bpp];
  }
}

// ---- the worker's side of one strip --------------------------------------------------------

/** The page's requests to a strip worker, in the order they come for one strip. */
export type StripRequest =
  | {
      readonly type: "read";
      /** The strip, with the row above it first when `aboveRow`. */
      readonly bitmap: ImageBitmap;
      readonly aboveRow: boolean;
    }
  | {
      readonly type: "encode";
      readonly channels: Channels;
      readonly level: number;
      readonly first: boolean;
      readonly last: boolean;
    };

export type StripReply =
  | { readonly type: "read"; readonly opaque: boolean }
  | { readonly type: "encoded"; readonly chunk: Uint8Array<ArrayBuffer>; readonly adler: number; readonly length: number }
  | { readonly type: "failed"; readonly message: string };

/** Reads an ImageBitmap's RGBA pixels as `getImageData` gives them. */
export type PixelReader = (bitmap: ImageBitmap) => Uint8ClampedArray;

/**
 * The strip worker's message handler. Between the two requests of a strip it holds the strip's
 * pixels: the page decides between RGB and RGBA only once every strip has said whether it is
 * fully opaque.
 */
export function stripWorker(readPixels: PixelReader): (request: StripRequest) => StripReply {
  let held: { pixels: Uint8ClampedArray; width: number; rows: number; aboveRow: boolean } | null = null;
  return (request) => {
    try {
      if (request.type === "read") {
        held = null;
        const { bitmap, aboveRow } = request;
        const { width, height } = bitmap;
        const pixels = readPixels(bitmap);
        const top = aboveRow ? 1 : 0;
        held = { pixels, width, rows: height - top, aboveRow };
        return { type: "read", opaque: allOpaque(pixels, width, top, height) };
      }
      if (!held) throw new Error("no strip has been read");
      const strip = held;
      held = null;
      const { chunk, adler, length } = encodeStrip({ ...strip, ...request });
      return { type: "encoded", chunk, adler, length };
    } catch (error) {
      held = null;
      return { type: "failed", message: String(error) };
    }
  };
}

/** Draws the bitmap 1:1 on an off-screen canvas of its size and reads it back. */
export function readBitmapPixels(bitmap: ImageBitmap): Uint8ClampedArray {
  const { width, height } = bitmap;
  const canvas = new OffscreenCanvas(width, height);
  // Read back once, so keep the canvas in memory rather than on a graphics card.
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (!context) throw new Error("no 2D context in the worker");
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  return context.getImageData(0, 0, width, height).data;
}
