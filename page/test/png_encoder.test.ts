// The PNG encoder: files that an independent decoder (pngjs, on Node's zlib) reads back to
// exactly the pixels given, strips that join into one zlib stream, and the choice between the
// workers and the web view's encoder.

import { inflateSync } from "node:zlib";
import { PNG } from "pngjs";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { adler32, adler32Combine, adler32Zeros, crc32, pngChunk } from "../src/png_format";
import { encodeCanvasPng, joinStrips, setWorkerFactory, warmUpEncoder } from "../src/png_encoder";
import { stripWorker, type StripReply, type StripRequest } from "../src/png_strips";

// ---- images -----------------------------------------------------------------------------------

interface Image {
  width: number;
  height: number;
  rgba: Uint8ClampedArray;
}

function image(width: number, height: number, pixel: (x: number, y: number) => number[]): Image {
  const rgba = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) rgba.set(pixel(x, y), (y * width + x) * 4);
  return { width, height, rgba };
}

function noise(seed: number): () => number {
  return () => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return seed >>> 24;
  };
}

const opaque = (width: number, height: number) =>
  image(width, height, (x, y) => [(x * 37) & 255, (y * 11) & 255, (x ^ y) & 255, 255]);
const noisy = (width: number, height: number, alpha: () => number) => {
  const next = noise(width * 31 + height);
  return image(width, height, (x, y) => [
    (x + next()) & 255,
    (y * 3 + next()) & 255,
    next(),
    alpha(),
  ]);
};

/**
 * A caption layer in small: transparent but for a translucent black bar over rows
 * [barTop, barBottom), its last row partly covered, with white-ish "letters" in its middle
 * rows. Most rows repeat the row above.
 */
function layer(width: number, height: number, barTop: number, barBottom: number): Image {
  const third = (barBottom - barTop) / 3;
  return image(width, height, (x, y) => {
    if (y < barTop || y >= barBottom) return [0, 0, 0, 0];
    const letters =
      y > barTop + third && y < barBottom - third && x > width / 3 && x < (2 * width) / 3;
    if (letters && (x * 7 + (y >> 1) * 3) % 11 < 4) return [255, 255, 255, 150 + ((x + y) & 63)];
    return [0, 0, 0, y === barBottom - 1 ? 52 : 107];
  });
}

/** A flat picture: two opaque colours side by side, every row like the first. */
const halves = (width: number, height: number) =>
  image(width, height, (x) => (x < width / 2 ? [200, 40, 40, 255] : [40, 200, 40, 255]));

const IMAGES: [string, Image][] = [
  ["1 x 1 opaque", image(1, 1, () => [10, 20, 30, 255])],
  ["1 x 1 transparent", image(1, 1, () => [0, 0, 0, 0])],
  ["odd width 3 x 2", opaque(3, 2)],
  [
    "odd width 7 x 5, semi-transparent",
    image(7, 5, (x, y) => [x * 30, y * 40, 200, 20 + x * y * 7]),
  ],
  ["1 column 1 x 9", opaque(1, 9)],
  ["1 row 13 x 1", opaque(13, 1)],
  ["fully transparent 17 x 9", image(17, 9, () => [0, 0, 0, 0])],
  ["opaque 33 x 17", opaque(33, 17)],
  ["semi-transparent 40 x 30", image(40, 30, (x, y) => [255, x * 6, y * 8, (x + y) * 3])],
  ["noisy 257 x 129, opaque", noisy(257, 129, () => 255)],
  ["noisy 257 x 129, semi-transparent", noisy(257, 129, noise(7))],
  // Rows that repeat the row above: runs across bands and strips, and rows after a run.
  ["caption layer 64 x 96", layer(64, 96, 40, 58)],
  ["caption layer with its bar at the top and bottom 33 x 20", layer(33, 20, 0, 20)],
  ["flat opaque picture 40 x 30", halves(40, 30)],
  // An RGB row of 3 · 87 + 1 bytes: after its filter type and one zero, 259 zeros, a longest
  // match and two bytes.
  ["flat opaque picture 87 x 6", halves(87, 6)],
  ["one pixel wide, repeated 1 x 12", image(1, 12, (_x, y) => [9, 8, 7, y < 6 ? 255 : 100])],
  [
    "runs of repeated rows between noisy ones 70 x 50",
    (() => {
      const img = noisy(70, 50, noise(13));
      const row = 70 * 4;
      for (const [from, to] of [
        [5, 20],
        [21, 22],
        [30, 50],
      ])
        for (let y = from; y < to; y++) img.rgba.copyWithin(y * row, (y - 1) * row, y * row);
      return img;
    })(),
  ],
  // Strips that disagree: one stays RGB and is encoded again as RGBA.
  [
    "opaque top, transparent bottom 50 x 40",
    image(50, 40, (x, y) => [x * 5, y * 6, 90, y < 20 ? 255 : 0]),
  ],
  [
    "transparent top, opaque bottom 50 x 40",
    image(50, 40, (x, y) => [x * 5, y * 6, 90, y < 20 ? 128 : 255]),
  ],
  // A strip that turns RGBA at its last row, after bands already deflated as RGB.
  [
    "noisy 257 x 129, one translucent pixel in the last row",
    (() => {
      const img = noisy(257, 129, () => 255);
      img.rgba[(128 * 257 + 200) * 4 + 3] = 254;
      return img;
    })(),
  ],
];

// ---- the strip workers, run in this thread ----------------------------------------------------

/** Runs one strip through a worker's handler, as the page's messages would. */
function stripHandler(
  img: Image,
  top: number,
  bottom: number,
  bandRows: number,
  first: boolean,
  last: boolean,
) {
  const handle = stripWorker();
  const rowBytes = img.width * 4;
  handle({ type: "begin", width: img.width, rows: bottom - top, first, last });
  for (let y = top; y < bottom; y += bandRows) {
    const end = Math.min(bottom, y + bandRows);
    expect(
      handle({ type: "band", pixels: img.rgba.slice(y * rowBytes, end * rowBytes) }),
    ).toBeNull();
  }
  return (channels?: 3 | 4) => {
    const reply = handle({ type: "finish", channels });
    if (reply?.type !== "encoded") throw new Error(JSON.stringify(reply));
    return reply;
  };
}

/** The PNG file made as the page makes it, from `strips` strips read in bands of `bandRows`. */
function encodeInStrips(img: Image, strips: number, bandRows: number) {
  const finishers = Array.from({ length: strips }, (_, i) =>
    stripHandler(
      img,
      Math.floor((img.height * i) / strips),
      Math.floor((img.height * (i + 1)) / strips),
      bandRows,
      i === 0,
      i === strips - 1,
    ),
  );
  let results = finishers.map((finish) => finish());
  const opaqueAll = results.every((result) => result.opaque);
  if (!opaqueAll)
    results = results.map((result, i) => (result.channels === 4 ? result : finishers[i](4)));
  return joinStrips(img.width, img.height, opaqueAll, results);
}

/** The concatenated data of every IDAT chunk: one zlib stream. */
function idatStream(png: Uint8Array): Uint8Array {
  const view = new DataView(png.buffer, png.byteOffset);
  const parts: Uint8Array[] = [];
  for (let at = 8; at < png.length;) {
    const length = view.getUint32(at);
    const type = String.fromCharCode(...png.subarray(at + 4, at + 8));
    if (type === "IDAT") parts.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  return Buffer.concat(parts);
}

describe("PNG files from strips", () => {
  it.each(IMAGES)("%s reads back exactly, whole or in strips and bands", async (_name, img) => {
    const allOpaque = img.rgba.every((v, i) => i % 4 !== 3 || v === 255);
    for (const [strips, bandRows] of [
      [1, 1000],
      [2, 1000],
      [2, 3],
      [3, 1],
    ]) {
      if (strips > img.height) continue;
      const png = await encodeInStrips(img, strips, bandRows);
      // pngjs checks every chunk's CRC and inflates with Node's zlib, which checks the Adler-32.
      const decoded = PNG.sync.read(Buffer.from(png));
      expect([decoded.width, decoded.height], `${strips} strips`).toEqual([img.width, img.height]);
      expect(png[25], "colour type").toBe(allOpaque ? 2 : 6);
      expect(
        Buffer.from(decoded.data).equals(Buffer.from(img.rgba)),
        `pixels, ${strips} strips of bands of ${bandRows}`,
      ).toBe(true);
    }
  });

  it("joins strips into one stream that a plain zlib inflate accepts", async () => {
    const img = noisy(257, 129, noise(3));
    const png = await encodeInStrips(img, 2, 16);
    const raw = inflateSync(idatStream(png));
    // One filter byte and 4 bytes a pixel for each row; Sub for each strip's first row (0 and
    // 64), which needs no row of another strip, Up for the others.
    expect(raw.length).toBe(129 * (1 + 257 * 4));
    const filters = Array.from({ length: 129 }, (_, y) => raw[y * (1 + 257 * 4)]);
    expect(filters).toEqual(filters.map((_, y) => (y === 0 || y === 64 ? 1 : 2)));
  });

  it("makes the same image data in two strips as in one, but for the second strip's first row", async () => {
    const img = noisy(64, 40, () => 255);
    const stride = 1 + 64 * 3;
    const whole = inflateSync(idatStream(await encodeInStrips(img, 1, 1000)));
    const split = inflateSync(idatStream(await encodeInStrips(img, 2, 7)));
    expect(split.length).toBe(whole.length);
    const row20 = split.subarray(20 * stride, 21 * stride);
    const subFiltered = Array.from({ length: stride }, (_, k) => {
      if (k === 0) return 1;
      const i = (20 * 64 + Math.floor((k - 1) / 3)) * 4 + ((k - 1) % 3);
      return (img.rgba[i] - (k > 3 ? img.rgba[i - 4] : 0)) & 255;
    });
    expect([...row20]).toEqual(subFiltered);
    expect(split.subarray(0, 20 * stride).equals(whole.subarray(0, 20 * stride))).toBe(true);
    expect(split.subarray(21 * stride).equals(whole.subarray(21 * stride))).toBe(true);
  });
});

const INPUTS_NOISE = Uint8Array.from({ length: 999 }, noise(17));

describe("checksums", () => {
  it("CRC-32 of a chunk as PNG defines it", () => {
    // Every PNG ends with this chunk, whose CRC is well known.
    expect([...pngChunk("IEND", [])]).toEqual([
      0, 0, 0, 0, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
    ]);
    expect(crc32(new TextEncoder().encode("123456789"))).toBe(0xcbf43926);
  });

  it("Adler-32 continued over zeros without a pass over them", () => {
    const zeros = new Uint8Array(200_000);
    for (const start of [1, adler32(Uint8Array.of(2)), 0xfff0fff0, adler32(INPUTS_NOISE)])
      for (const count of [0, 1, 4321, 65521, 65522, 200_000])
        expect(adler32Zeros(start, count), `from ${start}, ${count} zeros`).toBe(
          adler32(zeros.subarray(0, count), start),
        );
  });

  it("Adler-32 of joined runs from the runs' sums", () => {
    const next = noise(5);
    const bytes = Uint8Array.from({ length: 300_000 }, () => (next() & 1 ? 255 : next()));
    expect(adler32(new TextEncoder().encode("Wikipedia"))).toBe(0x11e60398);
    for (const cut of [0, 1, 5551, 5552, 65521, 65522, 150_000, 300_000]) {
      const joined = adler32Combine(
        adler32(bytes.subarray(0, cut)),
        adler32(bytes.subarray(cut)),
        bytes.length - cut,
      );
      expect(joined, `cut at ${cut}`).toBe(adler32(bytes));
    }
  });
});

// ---- encodeCanvasPng: workers, and the web view's encoder when they cannot serve ------------------

/** A worker that runs the real handler on this thread, answering on a later task. */
class InThreadWorker extends EventTarget {
  static made = 0;
  static posted = 0;
  static failOn: StripRequest["type"] | null = null;
  readonly handle = stripWorker();
  terminated = false;
  constructor() {
    super();
    InThreadWorker.made++;
  }
  postMessage(request: StripRequest): void {
    InThreadWorker.posted++;
    setTimeout(() => {
      if (this.terminated) return;
      if (InThreadWorker.failOn === request.type) {
        this.dispatchEvent(new Event("error", { cancelable: true }));
        return;
      }
      const reply: StripReply | null = this.handle(request);
      if (reply) this.dispatchEvent(new MessageEvent("message", { data: reply }));
    });
  }
  terminate(): void {
    this.terminated = true;
  }
}

class FakeCanvas {
  inPageCalls = 0;
  /** Every row read back, in the order read. */
  readonly rowsRead: number[] = [];
  constructor(
    readonly img: Image,
    private readonly fallback: Uint8Array | null = Uint8Array.of(1, 0x89, 255),
  ) {}
  get width() {
    return this.img.width;
  }
  get height() {
    return this.img.height;
  }
  getContext() {
    const { img, rowsRead } = this;
    return {
      getImageData: (x: number, y: number, w: number, h: number) => {
        expect([x, w]).toEqual([0, img.width]);
        for (let row = y; row < y + h; row++) rowsRead.push(row);
        return { data: img.rgba.slice(y * img.width * 4, (y + h) * img.width * 4) };
      },
    };
  }
  toDataURL(type: string): string {
    expect(type).toBe("image/png");
    this.inPageCalls++;
    return this.fallback
      ? `data:image/png;base64,${Buffer.from(this.fallback).toString("base64")}`
      : "data:,";
  }
}

const asCanvas = (canvas: FakeCanvas) => canvas as unknown as HTMLCanvasElement;

describe("encodeCanvasPng", () => {
  beforeEach(() => {
    InThreadWorker.made = 0;
    InThreadWorker.posted = 0;
    InThreadWorker.failOn = null;
    setWorkerFactory(() => new InThreadWorker() as unknown as Worker);
  });
  afterEach(() => setWorkerFactory(() => new InThreadWorker() as unknown as Worker));

  it("encodes a photo-like canvas in two workers, kept for the next time", async () => {
    const canvas = new FakeCanvas(noisy(300, 260, () => 255));
    for (let i = 0; i < 2; i++) {
      const png = await encodeCanvasPng(asCanvas(canvas));
      const decoded = PNG.sync.read(Buffer.from(png));
      expect(Buffer.from(decoded.data).equals(Buffer.from(canvas.img.rgba))).toBe(true);
    }
    expect([InThreadWorker.made, canvas.inPageCalls]).toEqual([2, 0]);
  });

  // Where each goes: a small flat picture to the web view's encoder, whose deflater runs
  // through its zeros fast and saves the read-back; all else to the workers.
  const fifthRowsNoisy = (() => {
    const img = halves(640, 480);
    const next = noise(21);
    for (let y = 0; y < 480; y += 5)
      for (let x = 0; x < 640 * 4; x++) img.rgba[y * 640 * 4 + x] |= next() & 1;
    return img;
  })();
  it.each([
    ["a 1080 x 1920 caption layer", layer(1080, 1920, 914, 1007), 40_000, "workers"],
    ["a 640 x 480 flat picture", halves(640, 480), 0, "web view"],
    ["a 1 x 1 picture", image(1, 1, () => [1, 2, 3, 4]), 0, "web view"],
    ["a 640 x 480 picture, every fifth row different", fifthRowsNoisy, 400_000, "workers"],
    ["a 1024 x 768 flat picture", halves(1024, 768), 20_000, "workers"],
  ])("encodes %s in the right place", async (_name, img, most, where) => {
    // Workers keep their buffers: a photo's filtered rows are still in them.
    await encodeCanvasPng(asCanvas(new FakeCanvas(noisy(img.width, img.height, noise(5)))));
    const posted = InThreadWorker.posted;
    const canvas = new FakeCanvas(img);
    const png = await encodeCanvasPng(asCanvas(canvas));
    expect(canvas.inPageCalls ? "web view" : "workers").toBe(where);
    expect(InThreadWorker.posted > posted).toBe(where === "workers");
    if (where !== "workers") return;
    const decoded = PNG.sync.read(Buffer.from(png));
    expect(Buffer.from(decoded.data).equals(Buffer.from(img.rgba))).toBe(true);
    // Repeated rows cost a few codes each, not their bytes.
    expect(png.length).toBeLessThan(most);
  });

  it.each([
    ["a caption layer, its bar's rows", layer(1080, 1920, 914, 1007), { top: 882, bottom: 1039 }],
    ["a layer with nothing painted", image(40, 30, () => [0, 0, 0, 0]), { top: 0, bottom: 0 }],
    // Rows across the two strips, read in bands, and past the canvas's edges.
    ["a bar across both strips", layer(300, 260, 110, 150), { top: 100, bottom: 170 }],
    ["a bar at the top, rows beyond the edge", layer(300, 260, 0, 20), { top: -5, bottom: 31.5 }],
    // An opaque band, then transparent rows: the strip turns RGBA after it began as RGB.
    [
      "opaque rows over transparent ones",
      image(300, 260, (x, y) => (y < 100 ? [x & 255, y, 7, 255] : [0, 0, 0, 0])),
      { top: 0, bottom: 100 },
    ],
  ])("reads back only the painted rows of %s", async (_name, img, painted) => {
    const canvas = new FakeCanvas(img);
    const png = await encodeCanvasPng(asCanvas(canvas), painted);
    const decoded = PNG.sync.read(Buffer.from(png));
    expect(Buffer.from(decoded.data).equals(Buffer.from(img.rgba))).toBe(true);
    const top = Math.max(0, Math.floor(painted.top));
    const bottom = Math.min(img.height, Math.ceil(painted.bottom));
    expect(canvas.rowsRead.sort((a, b) => a - b)).toEqual(
      Array.from({ length: bottom - top }, (_, k) => top + k),
    );
    expect(canvas.inPageCalls).toBe(0);
  });

  it.each([
    ["transparent pixels only in the bottom strip", (_x: number, y: number) => (y > 250 ? 0 : 255)],
    ["transparent pixels only in the top strip", (_x: number, y: number) => (y < 3 ? 17 : 255)],
  ])("encodes every strip as RGBA with %s", async (_name, alpha) => {
    const next = noise(11);
    const img = image(300, 260, (x, y) => [next(), x & 255, y & 255, alpha(x, y)]);
    const png = await encodeCanvasPng(asCanvas(new FakeCanvas(img)));
    expect(png[25], "colour type").toBe(6);
    expect(Buffer.from(PNG.sync.read(Buffer.from(png)).data).equals(Buffer.from(img.rgba))).toBe(
      true,
    );
  });

  it("warms the workers up ahead, then encodes with those", async () => {
    warmUpEncoder();
    expect(InThreadWorker.made).toBe(2);
    const canvas = new FakeCanvas(noisy(300, 260, () => 255));
    const decoded = PNG.sync.read(Buffer.from(await encodeCanvasPng(asCanvas(canvas))));
    expect(Buffer.from(decoded.data).equals(Buffer.from(canvas.img.rgba))).toBe(true);
    expect([InThreadWorker.made, canvas.inPageCalls]).toEqual([2, 0]);
  });

  it("encodes calls one after the other", async () => {
    const a = new FakeCanvas(noisy(300, 260, () => 255));
    const b = new FakeCanvas(noisy(301, 250, noise(9)));
    const [pa, pb] = await Promise.all([
      encodeCanvasPng(asCanvas(a)),
      encodeCanvasPng(asCanvas(b)),
    ]);
    for (const [png, canvas] of [
      [pa, a],
      [pb, b],
    ] as const) {
      const decoded = PNG.sync.read(Buffer.from(png));
      expect(Buffer.from(decoded.data).equals(Buffer.from(canvas.img.rgba))).toBe(true);
    }
  });

  it.each<[string, () => void, Image]>([
    [
      "workers that cannot be made",
      () =>
        setWorkerFactory(() => {
          throw new Error("no workers");
        }),
      noisy(300, 260, () => 255),
    ],
    [
      "a worker failing while gathering",
      () => (InThreadWorker.failOn = "band"),
      noisy(300, 260, () => 255),
    ],
    [
      "a worker failing while encoding",
      () => (InThreadWorker.failOn = "finish"),
      noisy(300, 260, () => 255),
    ],
  ])("leaves the encoding to the web view for %s", async (_name, arrange, img) => {
    arrange();
    const canvas = new FakeCanvas(img);
    const png = await encodeCanvasPng(asCanvas(canvas));
    expect([...png]).toEqual([1, 0x89, 255]);
    expect(canvas.inPageCalls).toBe(1);
  });

  it("starts fresh workers after one failed", async () => {
    InThreadWorker.failOn = "finish";
    const canvas = new FakeCanvas(noisy(300, 260, () => 255));
    await encodeCanvasPng(asCanvas(canvas));
    InThreadWorker.failOn = null;
    const png = await encodeCanvasPng(asCanvas(canvas));
    expect(PNG.sync.read(Buffer.from(png)).width).toBe(300);
    expect([InThreadWorker.made, canvas.inPageCalls]).toEqual([4, 1]);
  });

  it("rejects when neither way yields an image", async () => {
    const empty = new FakeCanvas({ width: 0, height: 0, rgba: new Uint8ClampedArray(0) }, null);
    await expect(encodeCanvasPng(asCanvas(empty))).rejects.toThrow();
    expect([InThreadWorker.made, empty.inPageCalls]).toEqual([0, 1]);
  });
});
