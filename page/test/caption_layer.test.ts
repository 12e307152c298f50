import { describe, expect, it } from "vitest";
import { captionLayerBytes, LAYER_HEAD_BYTES } from "../src/caption_layer";
import { RecordingContext } from "./fakes";

function headOf(layer: Uint8Array): number[] {
  const view = new DataView(layer.buffer, layer.byteOffset, LAYER_HEAD_BYTES);
  return [0, 4, 8, 12].map((at) => view.getUint32(at, true));
}

describe("the caption layer the host blends", () => {
  it.each([
    // width, height, painted rows → the head's band, as the host reads it
    ["a bar's rows", 1080, 1920, { top: 914, bottom: 1007 }, [914, 93]],
    ["no caption", 1080, 1920, { top: 0, bottom: 0 }, [0, 0]],
    ["fractions widen to whole rows", 10, 20, { top: 2.5, bottom: 6.2 }, [2, 5]],
    ["rows above and below the canvas are left out", 10, 20, { top: -3, bottom: 25 }, [0, 20]],
    ["an empty range ends where it starts", 10, 20, { top: 9, bottom: 4 }, [9, 0]],
  ])("%s", async (_name, width, height, painted, [top, rows]) => {
    const context = new RecordingContext();
    const layer = await captionLayerBytes(context, width, height, painted);
    expect(headOf(layer)).toEqual([width, height, top, rows]);
    expect(layer.length).toBe(LAYER_HEAD_BYTES + rows * width * 4);
    // Little-endian, as the host reads it: 1080 is 0x0438.
    if (width === 1080) expect(Array.from(layer.subarray(0, 4))).toEqual([0x38, 0x04, 0, 0]);
    // Only the band is read back, and every row lands where it belongs.
    for (let row = 0; row < rows; row++) {
      const at = LAYER_HEAD_BYTES + row * width * 4;
      expect(Array.from(layer.subarray(at, at + 4))).toEqual([0, (top + row) & 255, 7, 255]);
    }
    expect(context.reads.every(([, y, , h]) => y >= top && y + h <= top + rows)).toBe(true);
  });

  it("reads a large band in pieces, in order, each row once", async () => {
    // 4 MB at a time: 1024 rows of 1024 pixels; 2500 rows take three reads.
    const context = new RecordingContext();
    const layer = await captionLayerBytes(context, 1024, 3000, { top: 100, bottom: 2600 });
    expect(context.reads).toEqual([
      [0, 100, 1024, 1024],
      [0, 1124, 1024, 1024],
      [0, 2148, 1024, 452],
    ]);
    for (const row of [0, 1023, 1024, 2047, 2048, 2499]) {
      const at = LAYER_HEAD_BYTES + row * 1024 * 4;
      expect(layer[at + 1]).toBe((100 + row) & 255);
    }
  });
});
