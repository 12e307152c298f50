// PNG encoding of a drawn canvas off the page's thread. The web view's own encoder
// (`canvas.toBlob`) runs on the page's thread and takes seconds for a phone photo, stopping
// timers and input meanwhile; here two workers each read back, filter and deflate one
// horizontal strip, and the page only joins their chunks into one file.
//
// 1. Crop the canvas into strips as ImageBitmaps (no pixel copy on the page's thread) and move
//    each to its worker, with the row above the strip for the filter of its first row.
// 2. Each worker reads its strip back and says whether every pixel is opaque.
// 3. The page picks RGB when all are (a quarter fewer bytes to filter and deflate), else RGBA.
// 4. Each worker filters and deflates its strip into an IDAT chunk: the first opens the zlib
//    stream, every other but the last ends on a sync flush, the last ends the deflate stream.
// 5. The page writes the signature and header, the strips' chunks in order, and one last IDAT
//    chunk with the Adler-32 of all the filtered bytes, combined from the strips' sums.
//
// If the workers cannot be made or fail, the web view's encoder does the job after all.

import { adler32Combine, COLOR_RGB, COLOR_RGBA, pngHead, pngTail } from "./png_format";
import type { StripReply, StripRequest } from "./png_strips";
import StripWorker from "./png_worker?worker&inline";

/** Strips encoded side by side: one per core of the machines this runs on. */
const STRIP_WORKERS = 2;
/** Below this many pixels a second worker costs more in messages than it saves. */
const SPLIT_MIN_PIXELS = 1 << 16;
/** fflate's fastest level: on photo noise the higher levels gain 1–2 % for a third more time. */
const DEFLATE_LEVEL = 1;

/** How the encoder reaches workers; the tests put fakes here. */
export interface WorkerFactory {
  (): Worker;
}

let makeWorker: WorkerFactory = () => new StripWorker();
let pool: Worker[] = [];
// One encoding at a time: each worker holds one strip between its two requests.
let queue: Promise<unknown> = Promise.resolve();

/** Replaces how workers are made and drops the current ones (for tests). */
export function setWorkerFactory(factory: WorkerFactory): void {
  for (const worker of pool) worker.terminate();
  pool = [];
  makeWorker = factory;
}

/**
 * Encodes the canvas's pixels as a PNG (8-bit RGB when every pixel is opaque, else RGBA),
 * in workers when it can, else with the web view's own encoder. Rejects when neither yields
 * an image (a canvas without pixels, or one whose pixels may not be read).
 */
export function encodeCanvasPng(canvas: HTMLCanvasElement): Promise<Blob> {
  const run = queue.then(() => encode(canvas));
  queue = run.catch(() => undefined);
  return run;
}

async function encode(canvas: HTMLCanvasElement): Promise<Blob> {
  if (canvas.width > 0 && canvas.height > 0) {
    try {
      return await encodeInWorkers(canvas);
    } catch {
      // Workers refused, or a worker failed: start them afresh next time.
      setWorkerFactory(makeWorker);
    }
  }
  return encodeInPage(canvas);
}

function encodeInPage(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("the canvas encoded to nothing"))), "image/png");
  });
}

async function encodeInWorkers(canvas: HTMLCanvasElement): Promise<Blob> {
  const { width, height } = canvas;
  const strips = height >= STRIP_WORKERS && width * height >= SPLIT_MIN_PIXELS ? STRIP_WORKERS : 1;
  while (pool.length < strips) pool.push(makeWorker());
  const workers = pool.slice(0, strips);

  // 1–2. Rows [top, bottom) of each strip, read back by its worker.
  const bounds = workers.map((_, i) => [Math.floor((height * i) / strips), Math.floor((height * (i + 1)) / strips)]);
  const reads = await Promise.all(
    workers.map(async (worker, i) => {
      const [top, bottom] = bounds[i];
      const aboveRow = top > 0;
      const from = aboveRow ? top - 1 : top;
      const bitmap = await createImageBitmap(canvas, 0, from, width, bottom - from);
      return ask(worker, { type: "read", bitmap, aboveRow }, [bitmap]);
    }),
  );
  // 3.
  const opaque = reads.every((reply) => reply.type === "read" && reply.opaque);
  const channels = opaque ? 3 : 4;

  // 4.
  const encoded = await Promise.all(
    workers.map((worker, i) =>
      ask(worker, { type: "encode", channels, level: DEFLATE_LEVEL, first: i === 0, last: i === strips - 1 }),
    ),
  );

  // 5.
  const parts: BlobPart[] = [pngHead(width, height, opaque ? COLOR_RGB : COLOR_RGBA)];
  let adler = 1;
  for (const reply of encoded) {
    if (reply.type !== "encoded") throw new Error("a strip was not encoded");
    parts.push(reply.chunk);
    adler = adler32Combine(adler, reply.adler, reply.length);
  }
  parts.push(pngTail(adler));
  return new Blob(parts, { type: "image/png" });
}

/** Sends one request and waits for the worker's one reply; a failure of any kind rejects. */
function ask(worker: Worker, request: StripRequest, transfer: Transferable[] = []): Promise<StripReply> {
  return new Promise((resolve, reject) => {
    const done = () => {
      worker.removeEventListener("message", onMessage);
      worker.removeEventListener("error", onError);
      worker.removeEventListener("messageerror", onError);
    };
    const onMessage = (event: MessageEvent<StripReply>) => {
      done();
      if (event.data.type === "failed") reject(new Error(event.data.message));
      else resolve(event.data);
    };
    const onError = (event: Event) => {
      done();
      event.preventDefault?.();
      reject(new Error("the PNG worker failed"));
    };
    worker.addEventListener("message", onMessage);
    worker.addEventListener("error", onError);
    worker.addEventListener("messageerror", onError);
    try {
      worker.postMessage(request, transfer);
    } catch (error) {
      done();
      reject(error);
    }
  });
}
