// One horizontal strip of a PNG's image data: rows filtered, deflated and framed as an IDAT
// chunk, while the rows still arrive. Strips made apart join into one zlib stream: the first
// carries the zlib header, every strip but the last ends with a sync flush (so the next
// strip's deflate blocks can follow on a byte boundary), the last ends the deflate stream, and
// the caller writes the Adler-32 of all the filtered bytes (combined from each strip's sum) in
// one more IDAT chunk. Each strip's first row is filtered on its own (Sub), so that no strip
// needs a row of another.
//
// Whether the image is RGB (every pixel opaque) or RGBA is known only once every strip has
// seen all its pixels. A strip starts as RGB and turns to RGBA at its first pixel that is not
// opaque; a strip that stayed RGB while another did not is encoded again as RGBA. It keeps its
// pixels until the page is done with it.

import { Deflater } from "./png_deflate";
import { adler32, adler32Zeros, crc32, zlibHeader } from "./png_format";

export type Channels = 3 | 4;
export type Pixels = Uint8Array | Uint8ClampedArray;

export interface StripResult {
  /** The IDAT chunk, CRC included. */
  readonly chunk: Uint8Array<ArrayBuffer>;
  /** Adler-32 of the strip's filtered bytes, and how many there are. */
  readonly adler: number;
  readonly length: number;
  /** True when every pixel of the strip is opaque; then the chunk holds RGB, else RGBA. */
  readonly opaque: boolean;
  readonly channels: Channels;
  /** Milliseconds spent in each stage, for the export's timeline. */
  readonly stages: Record<string, number>;
}

/** True when every alpha byte of the RGBA pixels is 255. */
export function allOpaque(pixels: Pixels): boolean {
  for (let i = 3; i < pixels.length; i += 4) if (pixels[i] !== 255) return false;
  return true;
}

// Filter types of a PNG row.
const SUB = 1;
const UP = 2;
const UP_TYPE = Uint8Array.of(UP);

/** A chunk's length and type before its data, and its CRC after. */
const CHUNK_HEAD = 8;
const CHUNK_TAIL = 4;

type Stage = "filter" | "adler" | "deflate" | "frame";

/**
 * Buffers kept from one strip to the next: the first write to fresh memory faults in every
 * page, which for a photo's strip costs as much as filtering it.
 */
export interface StripBuffers {
  filtered: ArrayBuffer | null;
  output: ArrayBuffer | null;
}

/** Filters and deflates one strip's rows as they come, and frames them when all are there. */
export class StripEncoder {
  /** The bands so far; a number stands for that many transparent rows. */
  private readonly bands: (Pixels | number)[] = [];
  /** One transparent row, for rows the page says are transparent without reading them. */
  private blankRow: Uint32Array | null = null;
  private opaque = true;
  private channels: Channels = 3;
  private filtered = new Uint8Array(0);
  private deflater: Deflater | null = null;
  private adler = 1;
  /** Rows filtered, and the last of them as RGBA (the next row's Up filter looks at it). */
  private rowsDone = 0;
  private lastRow: { words: Uint32Array; at: number } | null = null;
  private readonly stages: Record<Stage, number> = { filter: 0, adler: 0, deflate: 0, frame: 0 };
  private clock = 0;

  constructor(
    readonly width: number,
    readonly rows: number,
    /** The strip opens the zlib stream; it ends the deflate stream. */
    readonly first: boolean,
    readonly last: boolean,
    private readonly buffers: StripBuffers = { filtered: null, output: null },
  ) {
    this.clock = performance.now();
    this.restart(3);
  }

  /** The next band of the strip's RGBA rows, whole rows, as `getImageData` gives them. */
  add(band: Pixels): void {
    if (band.length % (this.width * 4) !== 0 || band.byteOffset % 4 !== 0)
      throw new Error("a band of part of a row");
    // The stages count work, not the waits for the page.
    this.clock = performance.now();
    this.bands.push(band);
    if (this.opaque && !allOpaque(band)) {
      this.opaque = false;
      this.restart(4);
    } else {
      this.take(band);
    }
  }

  /** The next `rows` rows, all transparent black (0, 0, 0, 0). */
  addBlank(rows: number): void {
    if (!(rows > 0) || !Number.isInteger(rows)) throw new Error("a band of no rows");
    this.clock = performance.now();
    this.bands.push(rows);
    if (this.opaque) {
      this.opaque = false;
      this.restart(4);
    } else {
      this.take(rows);
    }
  }

  /**
   * The strip's chunk, as RGB when all its pixels are opaque and RGBA otherwise, or in the
   * `channels` asked for.
   */
  finish(channels: Channels = this.opaque ? 3 : 4): StripResult {
    if (channels === 3 && !this.opaque) throw new Error("a strip with transparent pixels as RGB");
    this.clock = performance.now();
    if (channels !== this.channels) this.restart(channels);
    if (this.rowsDone !== this.rows || !this.deflater) throw new Error("the strip is missing rows");
    // The chunk is written around the deflated bytes in the deflater's own buffer.
    const { bytes, end } = this.deflater.finish(this.last);
    this.deflater = null;
    this.lap("deflate");
    if (this.first) bytes.set(zlibHeader(1), CHUNK_HEAD);
    const view = new DataView(bytes.buffer);
    view.setUint32(0, end - CHUNK_HEAD);
    for (let i = 0; i < 4; i++) bytes[4 + i] = "IDAT".charCodeAt(i);
    view.setUint32(end, crc32(bytes.subarray(4, end)));
    this.lap("frame");
    return {
      chunk: bytes.subarray(0, end + CHUNK_TAIL),
      adler: this.adler,
      length: this.filtered.length,
      opaque: this.opaque,
      channels,
      stages: { ...this.stages },
    };
  }

  /** Starts over with `channels` bytes a pixel, from the bands that have come so far. */
  private restart(channels: Channels): void {
    this.channels = channels;
    const size = this.rows * (this.width * channels + 1);
    const { buffers } = this;
    if (!buffers.filtered || buffers.filtered.byteLength < size)
      buffers.filtered = new ArrayBuffer(size);
    this.filtered = new Uint8Array(buffers.filtered, 0, size);
    // The first strip's chunk opens with the zlib header's two bytes. The output buffer goes
    // to the page with the chunk, which may hand it back for the next strip; starting over,
    // the deflater's buffer serves the next one.
    this.deflater = new Deflater(
      this.filtered,
      CHUNK_HEAD + (this.first ? 2 : 0),
      CHUNK_TAIL,
      this.deflater ? this.deflater.buffer : buffers.output,
    );
    buffers.output = null;
    this.adler = 1;
    this.rowsDone = 0;
    this.lastRow = null;
    for (const band of this.bands) this.take(band);
  }

  private take(band: Pixels | number): void {
    const { width, channels } = this;
    const stride = width * channels + 1;
    // Whole pixels as words (R lowest: every machine this runs on is little-endian);
    // getImageData's bands start on a word boundary. Transparent rows are one row over again.
    let words: Uint32Array;
    let count: number;
    let step = width;
    if (typeof band === "number") {
      // A view on a buffer of its own, as the bands' rows are: the hot loops see one kind.
      if (!this.blankRow) this.blankRow = new Uint32Array(new ArrayBuffer(width * 4));
      words = this.blankRow;
      count = band;
      step = 0;
    } else {
      words = new Uint32Array(band.buffer, band.byteOffset, band.length >> 2);
      count = words.length / width;
    }
    if (this.rowsDone + count > this.rows) throw new Error("more rows than the strip has");
    // The filtered bytes from `pending` on are not summed nor deflated yet; the last
    // `repeats` rows before `rowsDone` repeat the row above each.
    let pending = this.rowsDone * stride;
    let repeats = 0;
    for (let row = 0, at = 0; row < count; row++, at += step) {
      const above = this.lastRow;
      if (above && sameRow(words, at, above.words, above.at, width)) {
        repeats++;
      } else {
        if (repeats > 0) pending = this.settle(pending, repeats);
        repeats = 0;
        filterRow(
          words,
          at,
          above && above.words,
          above ? above.at : 0,
          width,
          channels,
          this.filtered,
          this.rowsDone * stride,
        );
      }
      this.lastRow = { words, at };
      this.rowsDone++;
    }
    this.settle(pending, repeats);
  }

  /**
   * Sums and deflates the filtered bytes from `pending` up to the last `repeats` rows done,
   * and then those rows, which repeat the row above each: they filter (Up) to their filter
   * type and zeros, which need no filtering, no pass to sum them and no search for matches,
   * and are never written (writing megabytes of zeros costs more than all the rest).
   * Returns where the next rows start.
   */
  private settle(pending: number, repeats: number): number {
    const stride = this.width * this.channels + 1;
    const end = this.rowsDone * stride;
    const start = end - repeats * stride;
    this.lap("filter");
    let adler = adler32(this.filtered.subarray(pending, start), this.adler);
    for (let k = 0; k < repeats; k++) adler = adler32Zeros(adler32(UP_TYPE, adler), stride - 1);
    this.adler = adler;
    this.lap("adler");
    const deflater = this.deflater!;
    if (repeats === 0) deflater.push(end);
    for (let o = start; o < end; o += stride) deflater.zeros(o, o + stride, UP);
    this.lap("deflate");
    return end;
  }

  private lap(stage: Stage): void {
    const now = performance.now();
    this.stages[stage] += now - this.clock;
    this.clock = now;
  }
}

/** True when the `width` pixels at word `at` of `words` equal those at `above` of
 * `aboveWords`. A photo's rows differ within their first few pixels. */
export function sameRow(
  words: Uint32Array,
  at: number,
  aboveWords: Uint32Array,
  above: number,
  width: number,
): boolean {
  for (let x = 0; x < width; x++) if (words[at + x] !== aboveWords[above + x]) return false;
  return true;
}

// Bytewise a − b (mod 256) of four bytes at once, packed in 32-bit words: every byte of
// (a | HIGH) − (b & LOW) is at least 1, so no borrow crosses into the next byte, and the xor
// puts right the top bit of each.
const HIGH = 0x80808080 | 0;
const LOW = 0x7f7f7f7f;

/**
 * Writes the filter type and the filtered bytes of the RGBA row of `width` pixels at word
 * `at` of `words` into `out` from `o`, with `channels` bytes per pixel: Up against the row at
 * word `above` of `aboveWords`, or Sub for a strip's first row (`aboveWords` null).
 *
 * NOTE: One fixed filter, chosen by measurement on a noisy 12-megapixel photo: Up gave the
 * smallest file (Sub +4 %, Paeth +7 %, choosing Sub/Up/Paeth per row by the smallest sum of
 * absolute values +2 %) and is also the cheapest to compute. On flat layers and screenshots Up
 * turns repeated rows into zeros, which the deflater takes almost for free.
 */
function filterRow(
  words: Uint32Array,
  at: number,
  aboveWords: Uint32Array | null,
  above: number,
  width: number,
  channels: Channels,
  out: Uint8Array,
  o: number,
): void {
  out[o++] = aboveWords ? UP : SUB;
  const end = at + width;
  if (!aboveWords) {
    // Sub: the pixel to the left, none before the first.
    aboveWords = words;
    above = at - 1;
    const first = words[at];
    out[o++] = first;
    out[o++] = first >>> 8;
    out[o++] = first >>> 16;
    if (channels === 4) out[o++] = first >>> 24;
    at++;
    above++;
  }
  if (channels === 4) {
    for (; at < end; at++, above++, o += 4) {
      const a = words[at];
      const b = aboveWords[above];
      const d = ((a | HIGH) - (b & LOW)) ^ ((a ^ ~b) & HIGH);
      out[o] = d;
      out[o + 1] = d >>> 8;
      out[o + 2] = d >>> 16;
      out[o + 3] = d >>> 24;
    }
  } else {
    for (; at < end; at++, above++, o += 3) {
      const a = words[at];
      const b = aboveWords[above];
      const d = ((a | HIGH) - (b & LOW)) ^ ((a ^ ~b) & HIGH);
      out[o] = d;
      out[o + 1] = d >>> 8;
      out[o + 2] = d >>> 16;
    }
  }
}

// ---- the worker's side of one strip --------------------------------------------------------

/** The page's messages to a strip worker, in the order they come for one strip. */
export type StripRequest =
  | {
      /** A new strip of `rows` rows. */
      readonly type: "begin";
      readonly width: number;
      readonly rows: number;
      readonly first: boolean;
      readonly last: boolean;
    }
  /** The next whole rows, top first. */
  | { readonly type: "band"; readonly pixels: Uint8ClampedArray }
  /** The next `rows` rows, which are transparent black: no need to send them. */
  | { readonly type: "blank"; readonly rows: number }
  /** The strip's chunk: in the channels asked for, or as its own pixels allow. */
  | { readonly type: "finish"; readonly channels?: Channels }
  /** The page has what it needs: drop the strip, and keep `spare` (a chunk's buffer that the
   * page has copied) for the next one's output. */
  | { readonly type: "end"; readonly spare?: ArrayBuffer }
  /** Encode a made-up strip and drop it, so the engine has compiled the hot loops before the
   * first real export (on a phone photo that halves the first export's time). */
  | { readonly type: "warm-up" };

export type StripReply =
  | ({ readonly type: "encoded" } & StripResult)
  | { readonly type: "failed"; readonly message: string };

/**
 * The strip worker's message handler: it takes in the strip's bands (answering nothing, but
 * a failure) and answers each "finish" with the strip's chunk.
 */
export function stripWorker(): (request: StripRequest) => StripReply | null {
  let strip: StripEncoder | null = null;
  const buffers: StripBuffers = { filtered: null, output: null };
  return (request) => {
    try {
      switch (request.type) {
        case "begin":
          strip = new StripEncoder(
            request.width,
            request.rows,
            request.first,
            request.last,
            buffers,
          );
          return null;
        case "band":
          if (!strip) throw new Error("a band outside a strip");
          strip.add(request.pixels);
          return null;
        case "blank":
          if (!strip) throw new Error("a band outside a strip");
          strip.addBlank(request.rows);
          return null;
        case "finish":
          if (!strip) throw new Error("no strip to finish");
          return { type: "encoded", ...strip.finish(request.channels) };
        case "end":
          strip = null;
          if (request.spare && request.spare.byteLength > (buffers.output?.byteLength ?? 0))
            buffers.output = request.spare;
          return null;
        case "warm-up":
          warmUp();
          return null;
      }
    } catch (error) {
      strip = null;
      return { type: "failed", message: String(error) };
    }
  };
}

/** A few megabytes of noisy pixels, the last rows repeated, through both kinds of filtering,
 * the repeated rows' shortcut and the deflater; then the same between transparent rows. */
function warmUp(): void {
  const width = 1024;
  const rows = 512;
  const rowBytes = width * 4;
  const pixels = new Uint8ClampedArray(width * rows * 4);
  let seed = 1;
  for (let i = 0; i < pixels.length; i++) {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    pixels[i] = (i & 3) === 3 ? 255 : (i >> 6) + (seed >>> 28);
  }
  for (let y = (rows * 3) / 4; y < rows; y++)
    pixels.copyWithin(y * rowBytes, (y - 1) * rowBytes, y * rowBytes);
  const strip = new StripEncoder(width, rows, true, true);
  const half = (rows / 2) * width * 4;
  strip.add(pixels.subarray(0, half));
  strip.add(pixels.subarray(half));
  strip.finish(3);
  strip.finish(4);
  // A caption layer's way: transparent rows given by their count around a band.
  const layer = new StripEncoder(width, rows, true, true);
  layer.addBlank(rows / 4);
  layer.add(pixels.subarray(0, half));
  layer.addBlank(rows / 4);
  layer.finish();
}
