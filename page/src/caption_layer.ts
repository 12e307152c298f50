// A video export's caption layer in the form the host blends over the frames as it comes: a
// 16-byte head of four little-endian 32-bit numbers (the layer's width and height, its first
// painted row and the number of painted rows), then exactly those rows of the canvas, RGBA and
// not premultiplied, as the canvas reads them back. Every pixel outside them is transparent
// (drawCaptionLayer clips its painting to them), so nothing else is read or sent, and neither
// side encodes or decodes a picture format in between.

import type { PaintedRows } from "./captions";
import { mark } from "./timeline";

export const LAYER_HEAD_BYTES = 16;
/** Bytes read back at a time: a large band is read in pieces, the page's other work between. */
const READ_BYTES = 4 << 20;

/** The layer of a canvas of width × height whose pixels outside `painted` are transparent. */
export async function captionLayerBytes(
  context: Pick<CanvasRenderingContext2D, "getImageData">,
  width: number,
  height: number,
  painted: PaintedRows,
): Promise<Uint8Array<ArrayBuffer>> {
  const top = Math.max(0, Math.min(height, Math.floor(painted.top)));
  const bottom = Math.max(top, Math.min(height, Math.ceil(painted.bottom)));
  const rowBytes = width * 4;
  const bytes = new Uint8Array(LAYER_HEAD_BYTES + (bottom - top) * rowBytes);
  const head = new DataView(bytes.buffer);
  [width, height, top, bottom - top].forEach((value, i) => head.setUint32(4 * i, value, true));
  const rowsAtOnce = Math.max(1, Math.floor(READ_BYTES / rowBytes));
  const times: number[] = [];
  for (let y = top; y < bottom; y += rowsAtOnce) {
    if (y > top) await new Promise((resolve) => setTimeout(resolve, 0));
    const rows = Math.min(rowsAtOnce, bottom - y);
    const t0 = performance.now();
    bytes.set(
      context.getImageData(0, y, width, rows).data,
      LAYER_HEAD_BYTES + (y - top) * rowBytes,
    );
    times.push(Math.round(performance.now() - t0));
  }
  mark("layer:read-back", { bands: times });
  return bytes;
}

/** The host's mark of a timed set of layers (a single layer's width is never this large). */
const TIMED_MAGIC = [0x51, 0x56, 0x54, 0x4c]; // "QVTL"
const TIMED_HEAD_BYTES = 16;
const SPAN_BYTES = 24;
const TO_THE_END = (1n << 64n) - 1n;
const NS_PER_MS = 1000000n;

/** The captions that show over one stretch of the video, and where the stretch lies. */
export interface TimedStretch {
  /** Milliseconds; `end` Infinity runs to the video's end. */
  start: number;
  end: number;
  /** Stretches with the same key show the same captions, and share one layer. */
  key: string;
}

/**
 * The caption layers of a video whose captions have times, as the host switches them between
 * frames: a 16-byte head ("QVTL", then little-endian 32-bit numbers: version 1, the number of
 * layers, the number of spans), the spans (24 bytes each: start and end in nanoseconds as
 * 64-bit numbers, an end of 2^64 − 1 running to the video's end, the layer's index and 4 zero
 * bytes), then each layer as `captionLayerBytes` makes it. `paint` paints the layer of one
 * stretch on the cleared canvas and returns its rows; a set of captions that shows over
 * several stretches is painted and sent once.
 */
export async function timedLayerBytes(
  context: Pick<CanvasRenderingContext2D, "getImageData" | "clearRect">,
  width: number,
  height: number,
  stretches: readonly TimedStretch[],
  paint: (stretch: TimedStretch) => PaintedRows,
): Promise<Uint8Array<ArrayBuffer>> {
  const layerOf = new Map<string, number>();
  const layers: Uint8Array[] = [];
  for (const stretch of stretches) {
    if (layerOf.has(stretch.key)) continue;
    context.clearRect(0, 0, width, height);
    const painted = paint(stretch);
    layerOf.set(stretch.key, layers.length);
    layers.push(await captionLayerBytes(context, width, height, painted));
  }
  const tableBytes = TIMED_HEAD_BYTES + stretches.length * SPAN_BYTES;
  const total = layers.reduce((sum, layer) => sum + layer.length, tableBytes);
  const bytes = new Uint8Array(total);
  bytes.set(TIMED_MAGIC);
  const view = new DataView(bytes.buffer);
  view.setUint32(4, 1, true);
  view.setUint32(8, layers.length, true);
  view.setUint32(12, stretches.length, true);
  stretches.forEach((stretch, i) => {
    const at = TIMED_HEAD_BYTES + i * SPAN_BYTES;
    view.setBigUint64(at, BigInt(stretch.start) * NS_PER_MS, true);
    const end = Number.isFinite(stretch.end) ? BigInt(stretch.end) * NS_PER_MS : TO_THE_END;
    view.setBigUint64(at + 8, end, true);
    view.setUint32(at + 16, layerOf.get(stretch.key) ?? 0, true);
  });
  let at = tableBytes;
  for (const layer of layers) {
    bytes.set(layer, at);
    at += layer.length;
  }
  return bytes;
}
