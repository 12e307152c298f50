// PNG encoding of a drawn canvas off the page's thread. The web view's own encoder
// (`canvas.toBlob`, `toDataURL`) runs on the page's thread and takes seconds for a phone
// photo, stopping timers and input meanwhile; here two workers each filter and deflate one
// horizontal strip while the page reads the pixels back, and the page joins the workers'
// chunks into one file. A row that repeats the row above (most of a caption layer, which is
// transparent but for its bars, and of flat pictures and screenshots) costs the workers a
// comparison and a few codes, so such images too are encoded many times faster than the web
// view does.
//
// 1. Read the canvas back in bands of a few megabytes, taking the strips in turns so that
//    both workers start at once, letting the page's other work run after every few megabytes,
//    and move each band to the worker of its strip (no copy). The workers filter and deflate
//    each band as it comes. Rows that the caller knows to be transparent (a caption layer's,
//    outside its bars) are not read: their worker is told how many there are.
// 2. Ask each worker for its strip's IDAT chunk: the first opens the zlib stream, every other
//    but the last ends on a sync flush, the last ends the deflate stream. A strip is RGB when
//    its pixels are all opaque (a quarter fewer bytes to filter and deflate), else RGBA.
// 3. If some strips came as RGB and others as RGBA, have the RGB ones encoded again as RGBA.
// 4. Write the signature and header, the strips' chunks in order, and one last IDAT chunk with
//    the Adler-32 of all the filtered bytes, combined from the strips' sums, a few megabytes
//    at a time; then hand the chunks' buffers back to the workers for the next export.
//
// A small flat picture (every one of a few sampled pairs of neighbouring rows equal) goes to
// the web view's encoder instead: it needs no read-back, its native deflater runs through the
// zeros that such rows filter to, and it is done before a worker would have answered. If the
// workers cannot be made or fail, the web view's encoder does the job after all.
//
// The read-back is cheap when the canvas keeps its pixels in memory: create its context with
// `{ willReadFrequently: true }`.

import { adler32Combine, COLOR_RGB, COLOR_RGBA, pngHead, pngTail } from "./png_format";
import {
  sameRow,
  type Channels,
  type StripReply,
  type StripRequest,
  type StripResult,
} from "./png_strips";
import StripWorker from "./png_worker?worker&inline";
import { mark } from "./timeline";

/** Strips encoded side by side: one per core of the machines this runs on. */
const STRIP_WORKERS = 2;
/** Below this many pixels a second worker costs more in messages than it saves. */
const SPLIT_MIN_PIXELS = 1 << 16;
/** Up to this many pixels, a flat image goes to the web view's encoder; pairs of rows
 * sampled to tell. */
const FLAT_IN_PAGE_PIXELS = 1 << 19;
const SAMPLED_PAIRS = 8;
/** Bytes read back at a time: a band of a 12-megapixel photo takes a few milliseconds. */
const BAND_BYTES = 4 << 20;

/** How the encoder reaches workers; the tests put fakes here. */
export interface WorkerFactory {
  (): Worker;
}

let makeWorker: WorkerFactory = () => new StripWorker();
let pool: Worker[] = [];
let warmedUp = false;
// One encoding at a time: each worker holds one strip from its "begin" to its "end".
let queue: Promise<unknown> = Promise.resolve();

/** Replaces how workers are made and drops the current ones (for tests). */
export function setWorkerFactory(factory: WorkerFactory): void {
  warmedUp = false;
  for (const worker of pool) worker.terminate();
  pool = [];
  makeWorker = factory;
}

/**
 * Starts the workers and has them run the encoder once on made-up pixels, so that the first
 * export finds them ready and compiled. Only the first call does anything.
 */
export function warmUpEncoder(): void {
  if (warmedUp) return;
  warmedUp = true;
  try {
    while (pool.length < STRIP_WORKERS) pool.push(makeWorker());
    for (const worker of pool) worker.postMessage({ type: "warm-up" } satisfies StripRequest);
  } catch {
    // No workers here: every export will use the web view's encoder.
    setWorkerFactory(makeWorker);
  }
}

/** Rows `top` to `bottom` (not included) of an image. */
export interface RowRange {
  readonly top: number;
  readonly bottom: number;
}

/**
 * Encodes the canvas's pixels as a PNG file (8-bit RGB when every pixel is opaque, else RGBA),
 * in workers when it can, else with the web view's own encoder. Rejects when neither yields
 * an image (a canvas without pixels, or one whose pixels may not be read).
 *
 * `painted`, when given, says that every pixel outside those rows is transparent black (a
 * caption layer drawn with its bars clipped to them): they are not read back.
 *
 * The file comes as bytes, not as a Blob: the web view keeps a Blob's bytes in another
 * process, and making one of a photo's PNG and reading it back costs more than a second.
 */
export function encodeCanvasPng(
  canvas: HTMLCanvasElement,
  painted?: RowRange,
): Promise<Uint8Array<ArrayBuffer>> {
  const run = queue.then(() => encode(canvas, painted));
  queue = run.catch(() => undefined);
  return run;
}

async function encode(
  canvas: HTMLCanvasElement,
  painted: RowRange | undefined,
): Promise<Uint8Array<ArrayBuffer>> {
  if (canvas.width > 0 && canvas.height > 0) {
    if (!painted && canvas.width * canvas.height <= FLAT_IN_PAGE_PIXELS && looksFlat(canvas))
      return encodeInPage(canvas);
    try {
      return await encodeInWorkers(canvas, painted);
    } catch {
      // Workers refused, or a worker failed: start them afresh next time.
      setWorkerFactory(makeWorker);
    }
  }
  return encodeInPage(canvas);
}

/**
 * The web view's own encoding, taken as a data URL: a Blob's bytes live in another process,
 * and reading them back adds more to a small image's export than the encoding itself.
 */
function encodeInPage(canvas: HTMLCanvasElement): Uint8Array<ArrayBuffer> {
  const url = canvas.toDataURL("image/png");
  const prefix = "data:image/png;base64,";
  // A canvas without pixels gives "data:,".
  if (!url.startsWith(prefix)) throw new Error("the canvas encoded to nothing");
  const text = atob(url.slice(prefix.length));
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  mark("png:in-page");
  return bytes;
}

/** True when every sampled pair of neighbouring rows is equal (a photo's never are). */
function looksFlat(canvas: HTMLCanvasElement): boolean {
  const { width, height } = canvas;
  const context = canvas.getContext("2d");
  if (!context) return false;
  for (let k = 0; k < SAMPLED_PAIRS && height > 1; k++) {
    const y = Math.floor(((height - 1) * (k + 0.5)) / SAMPLED_PAIRS);
    const pair = new Uint32Array(context.getImageData(0, y, width, 2).data.buffer);
    if (!sameRow(pair, width, pair, 0, width)) return false;
  }
  return true;
}

async function encodeInWorkers(
  canvas: HTMLCanvasElement,
  painted: RowRange = { top: 0, bottom: canvas.height },
): Promise<Uint8Array<ArrayBuffer>> {
  const { width, height } = canvas;
  const top = Math.max(0, Math.min(height, Math.floor(painted.top)));
  const bottom = Math.max(top, Math.min(height, Math.ceil(painted.bottom)));
  const context = canvas.getContext("2d");
  if (!context) throw new Error("no 2D context");
  const count = height >= STRIP_WORKERS && width * height >= SPLIT_MIN_PIXELS ? STRIP_WORKERS : 1;
  while (pool.length < count) pool.push(makeWorker());
  const strips = pool.slice(0, count).map((worker) => new StripSession(worker));
  try {
    // 1.
    const bounds = strips.map((_, i) => [
      Math.floor((height * i) / count),
      Math.floor((height * (i + 1)) / count),
    ]);
    strips.forEach((strip, i) =>
      strip.send({
        type: "begin",
        width,
        rows: bounds[i][1] - bounds[i][0],
        first: i === 0,
        last: i === count - 1,
      }),
    );
    const bandRows = Math.max(1, Math.floor(BAND_BYTES / (width * 4)));
    const times: number[] = [];
    const next = bounds.map(([top]) => top);
    // Bytes read since the page's other work last ran: a small image is read at one go.
    let unpaused = 0;
    for (let turn = 0; next.some((y, i) => y < bounds[i][1]); turn++) {
      const i = turn % count;
      const y = next[i];
      const end = bounds[i][1];
      if (y >= end) continue;
      // Rows outside the painted ones: the worker needs only their count.
      const blankEnd = y < top ? Math.min(top, end) : y >= bottom ? end : y;
      if (blankEnd > y) {
        strips[i].send({ type: "blank", rows: blankEnd - y });
        next[i] = blankEnd;
        continue;
      }
      const rows = Math.min(bandRows, end - y, bottom - y);
      if (unpaused > 0 && unpaused + rows * width * 4 > BAND_BYTES) {
        await nextTask();
        unpaused = 0;
      }
      unpaused += rows * width * 4;
      const t0 = performance.now();
      const pixels = context.getImageData(0, y, width, rows).data;
      strips[i].send({ type: "band", pixels }, [pixels.buffer]);
      times.push(Math.round(performance.now() - t0));
      next[i] = y + rows;
    }
    mark("png:read-back", { bands: times });
    // 2.
    let results = await Promise.all(strips.map((strip) => strip.finish()));
    mark(
      "png:strips-encoded",
      results.map((result) => result.stages),
    );
    // 3.
    const opaque = results.every((result) => result.opaque);
    if (!opaque && results.some((result) => result.channels === 3)) {
      results = await Promise.all(
        strips.map((strip, i) => (results[i].channels === 4 ? results[i] : strip.finish(4))),
      );
      mark(
        "png:strips-encoded-again",
        results.map((result) => result.stages),
      );
    }
    // 4.
    const file = await joinStripsInPieces(width, height, opaque, results);
    mark("png:joined");
    // The chunks are copied into the file: their buffers can serve the next export.
    results.forEach((result, i) => strips[i].close(result.chunk.buffer));
    return file;
  } finally {
    for (const strip of strips) strip.close();
  }
}

export interface EncodedStrip {
  readonly chunk: Uint8Array<ArrayBuffer>;
  readonly adler: number;
  readonly length: number;
}

/** The PNG file from the strips' IDAT chunks, top strip first. */
export function joinStrips(
  width: number,
  height: number,
  opaque: boolean,
  strips: readonly EncodedStrip[],
): Uint8Array<ArrayBuffer> {
  const parts = fileParts(width, height, opaque, strips);
  const file = new Uint8Array(sizeOf(parts));
  let at = 0;
  for (const part of parts) {
    file.set(part, at);
    at += part.length;
  }
  return file;
}

/** The same, copied a few megabytes at a time, letting the page's other work run between. */
async function joinStripsInPieces(
  width: number,
  height: number,
  opaque: boolean,
  strips: readonly EncodedStrip[],
): Promise<Uint8Array<ArrayBuffer>> {
  const parts = fileParts(width, height, opaque, strips);
  const file = new Uint8Array(sizeOf(parts));
  let at = 0;
  // Bytes copied since the page's other work last ran.
  let unpaused = 0;
  for (const part of parts) {
    for (let from = 0; from < part.length;) {
      if (unpaused >= BAND_BYTES) {
        await nextTask();
        unpaused = 0;
      }
      const piece = part.subarray(from, from + BAND_BYTES - unpaused);
      file.set(piece, at);
      at += piece.length;
      from += piece.length;
      unpaused += piece.length;
    }
  }
  return file;
}

/** Signature and header, the strips' chunks, and the chunk with the Adler-32 and the end. */
function fileParts(
  width: number,
  height: number,
  opaque: boolean,
  strips: readonly EncodedStrip[],
): Uint8Array[] {
  const parts: Uint8Array[] = [pngHead(width, height, opaque ? COLOR_RGB : COLOR_RGBA)];
  let adler = 1;
  for (const strip of strips) {
    parts.push(strip.chunk);
    adler = adler32Combine(adler, strip.adler, strip.length);
  }
  parts.push(pngTail(adler));
  return parts;
}

const sizeOf = (parts: readonly Uint8Array[]) =>
  parts.reduce((size, part) => size + part.length, 0);

/** Lets the page's pending events and timers run before the next band is read. */
function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/**
 * One strip's conversation with its worker. A worker answers only questions, one at a time;
 * anything else it says (a failure while gathering bands) or an error of the worker itself
 * fails the question waiting now or the next one asked.
 */
class StripSession {
  private waiting: { resolve(reply: StripReply): void; reject(error: Error): void } | null = null;
  private failure: Error | null = null;
  private closed = false;

  constructor(private readonly worker: Worker) {
    worker.addEventListener("message", this.onMessage);
    worker.addEventListener("error", this.onError);
    worker.addEventListener("messageerror", this.onError);
  }

  send(request: StripRequest, transfer: Transferable[] = []): void {
    this.worker.postMessage(request, transfer);
  }

  /** The strip's chunk (see the "finish" request). */
  async finish(channels?: Channels): Promise<StripResult> {
    const reply = await this.ask({ type: "finish", channels });
    if (reply.type !== "encoded") throw new Error("a strip was not encoded");
    return reply;
  }

  ask(request: StripRequest): Promise<StripReply> {
    return new Promise((resolve, reject) => {
      if (this.failure) return reject(this.failure);
      this.waiting = { resolve, reject };
      this.send(request);
    });
  }

  /** Lets the worker drop the strip, handing it `spare` to write into, and stops listening to
   * it. Only the first call does anything. */
  close(spare?: ArrayBuffer): void {
    if (this.closed) return;
    this.closed = true;
    this.worker.postMessage({ type: "end", spare } satisfies StripRequest, spare ? [spare] : []);
    this.worker.removeEventListener("message", this.onMessage);
    this.worker.removeEventListener("error", this.onError);
    this.worker.removeEventListener("messageerror", this.onError);
  }

  private readonly onMessage = (event: MessageEvent<StripReply>) => {
    const reply = event.data;
    if (reply.type === "failed") this.fail(new Error(reply.message));
    else this.answer(reply);
  };

  private readonly onError = (event: Event) => {
    event.preventDefault();
    this.fail(new Error("the PNG worker failed"));
  };

  private answer(reply: StripReply): void {
    const waiting = this.waiting;
    this.waiting = null;
    waiting?.resolve(reply);
  }

  private fail(error: Error): void {
    this.failure ??= error;
    const waiting = this.waiting;
    this.waiting = null;
    waiting?.reject(error);
  }
}
