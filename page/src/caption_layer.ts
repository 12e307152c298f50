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
