// The deflater: streams that Node's zlib inflates back to the bytes given, whether the bytes
// come at once or in pieces, and Huffman code lengths that make valid codes.

import { constants, inflateRawSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { Deflater, deflateRaw, huffmanLengths } from "../src/png_deflate";

function random(seed: number): () => number {
  return () => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return seed >>> 24;
  };
}

const bytes = (length: number, byte: (i: number) => number) =>
  Uint8Array.from({ length }, (_, i) => byte(i));
const noise = random(1);
const small = random(2);

const INPUTS: [string, Uint8Array][] = [
  ["nothing", new Uint8Array(0)],
  ["one byte", Uint8Array.of(7)],
  ["two bytes", Uint8Array.of(7, 7)],
  ["a long run of one byte (matches of 258 at distance 1)", new Uint8Array(300_000)],
  ["random bytes (stored blocks)", bytes(200_000, () => noise())],
  ["noise around zero, as filtered photo rows", bytes(400_000, () => (small() % 9) - 4)],
  [
    "a pattern repeating from far back in the window",
    bytes(150_000, (i) => (i % 32_000) * 7 + ((i % 32_000) >> 8)),
  ],
  ["every byte value, then again", bytes(1024, (i) => i & 255)],
  [
    "short repeats of a few byte triples",
    bytes(250_000, (i) => [1, 2, 3, 250, 251, 252, 0, 0, 1][(i * 7 + (i >> 9)) % 9]),
  ],
];

/** Inflates a raw deflate stream that may end on a sync flush instead of a final block. */
const inflate = (stream: Uint8Array) =>
  inflateRawSync(stream, { finishFlush: constants.Z_SYNC_FLUSH });

describe("deflateRaw", () => {
  it.each(INPUTS)("%s inflates back, ended or flushed", (_name, data) => {
    for (const final of [true, false]) {
      const { bytes: out, end } = deflateRaw(data, final, 3, 5);
      const stream = out.subarray(3, end);
      expect(out.length - end, "room left after the stream").toBeGreaterThanOrEqual(5);
      expect(inflate(stream).equals(Buffer.from(data)), `final ${final}`).toBe(true);
      // Never much more than the bytes themselves: stored blocks take what does not compress.
      expect(stream.length).toBeLessThanOrEqual(data.length * 1.001 + 32);
      if (!final) expect([...stream.subarray(-4)], "sync flush").toEqual([0, 0, 0xff, 0xff]);
    }
  });

  it("compresses what it can while the bytes arrive, to the same bytes", () => {
    const data = INPUTS[5][1];
    for (const piece of [1, 257, 4096, 100_000]) {
      const deflater = new Deflater(data);
      for (let available = piece; available < data.length; available += piece)
        deflater.push(available);
      const { bytes: out, end } = deflater.finish(true);
      expect(inflate(out.subarray(0, end)).equals(Buffer.from(data)), `pieces of ${piece}`).toBe(
        true,
      );
    }
  });

  it("streams ended apart join into one stream, a plain zlib inflate's input", () => {
    const parts = [INPUTS[5][1], INPUTS[3][1], INPUTS[4][1]];
    const streams = parts.map((data, i) => {
      const { bytes: out, end } = deflateRaw(data, i === parts.length - 1);
      return out.subarray(0, end);
    });
    const joined = inflateRawSync(Buffer.concat(streams));
    expect(joined.equals(Buffer.concat(parts))).toBe(true);
  });

  it("writes into a buffer handed to it when that is large enough", () => {
    const data = INPUTS[5][1];
    const given = new ArrayBuffer(data.length);
    const { bytes: out, end } = new Deflater(data, 8, 4, given).finish(true);
    expect(out.buffer).toBe(given);
    expect(inflate(out.subarray(8, end)).equals(Buffer.from(data))).toBe(true);
    expect(
      new Deflater(data, 8, 4, new ArrayBuffer(16)).finish(true).bytes.buffer.byteLength,
    ).toBeGreaterThan(16);
  });
});

describe("Deflater.repeat", () => {
  /** Bytes as they come, or `length` bytes repeating those `distance` before them. */
  type Piece = Uint8Array | { length: number; distance: number };
  const CASES: [string, Piece[]][] = [
    [
      "a zero row: its type, a zero, then zeros",
      [Uint8Array.of(2, 0), { length: 4319, distance: 1 }],
    ],
    [
      "noisy rows repeating the one before",
      [bytes(1000, () => noise()), { length: 5000, distance: 1000 }],
    ],
    [
      "repeats of one and two bytes",
      [Uint8Array.of(5, 6, 7), { length: 1, distance: 3 }, { length: 2, distance: 1 }],
    ],
    [
      "from the farthest a match may reach",
      [bytes(32_768, () => small()), { length: 40_000, distance: 32_768 }],
    ],
    [
      "bytes after a repeat, matching into it",
      [
        bytes(300, () => noise()),
        { length: 900, distance: 300 },
        bytes(2000, (i) => (i % 700 < 350 ? 0 : i & 255)),
        { length: 10, distance: 1 },
      ],
    ],
    // More matches than a block holds: the repeat goes on in the next blocks.
    ["a run of ten million zeros", [Uint8Array.of(0), { length: 10_000_000, distance: 1 }]],
  ];

  it.each(CASES)("%s inflates back", (_name, pieces) => {
    const size = pieces.reduce((n, piece) => n + piece.length, 0);
    const data = new Uint8Array(size);
    const deflater = new Deflater(data);
    let at = 0;
    let repeated = 0;
    for (const piece of pieces) {
      if (piece instanceof Uint8Array) {
        data.set(piece, at);
        at += piece.length;
        deflater.push(at);
      } else {
        for (let i = at; i < at + piece.length; i++) data[i] = data[i - piece.distance];
        deflater.repeat(at, at + piece.length, piece.distance);
        at += piece.length;
        repeated += piece.length;
      }
    }
    const { bytes: out, end } = deflater.finish(true);
    expect(inflate(out.subarray(0, end)).equals(Buffer.from(data))).toBe(true);
    // A repeat costs a few bits for each 258 bytes.
    expect(end).toBeLessThan(size - repeated + repeated / 40 + 64);
  });

  it.each([
    ["no distance", 5, 10, 0],
    ["a distance beyond the window", 40_000, 40_010, 32_769],
    ["a distance before the start", 3, 10, 4],
  ])("refuses %s", (_name, start, end, distance) => {
    expect(() => new Deflater(new Uint8Array(50_000)).repeat(start, end, distance)).toThrow();
  });
});

describe("huffmanLengths", () => {
  const kraft = (lengths: Uint8Array) =>
    lengths.reduce((sum, len) => sum + (len ? 2 ** -len : 0), 0);
  it.each<[string, number[], number]>([
    ["no symbol used", [0, 0, 0], 15],
    ["one symbol used", [0, 5, 0], 15],
    ["two symbols", [3, 9], 15],
    ["equal weights", Array(19).fill(4), 7],
    [
      "Fibonacci weights that would need 30 bits",
      Array.from({ length: 30 }, (_, i) => Math.round(1.618 ** i)),
      15,
    ],
    ["a code-length code past 7 bits", Array.from({ length: 19 }, (_, i) => 2 ** i), 7],
  ])("%s: a complete code within the limit", (_name, freq, limit) => {
    const lengths = huffmanLengths(freq, limit);
    expect(Math.max(...lengths)).toBeLessThanOrEqual(limit);
    expect(kraft(lengths)).toBe(1);
    // Every used symbol has a code, and a heavier symbol never a longer one.
    freq.forEach((f, s) => {
      if (f > 0) expect(lengths[s]).toBeGreaterThan(0);
      freq.forEach((g, t) => {
        if (f > g && g > 0) expect(lengths[s]).toBeLessThanOrEqual(lengths[t]);
      });
    });
  });
});
