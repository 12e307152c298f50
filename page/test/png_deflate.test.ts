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

describe("Deflater.zeros", () => {
  /** Bytes as they come, or a run of `first` and zeros that the deflater is told of. */
  type Piece = Uint8Array | { run: number; first: number };
  const row = { run: 4321, first: 2 };
  const CASES: [string, Piece[]][] = [
    ["a row's type and zeros after bytes", [bytes(100, () => noise()), row]],
    ["a stream opening with a run", [row, bytes(50, () => small())]],
    [
      "runs in a row, then bytes like those before them",
      [bytes(2000, (i) => i % 250), row, row, row, bytes(2000, (i) => i % 250)],
    ],
    [
      "runs of one and two bytes",
      [Uint8Array.of(5, 6, 7), { run: 1, first: 9 }, { run: 2, first: 0 }, Uint8Array.of(1)],
    ],
    // Blocks around a run take stored form for the bytes that do not compress, never for it.
    [
      "a run between bytes that do not compress",
      [bytes(70_000, () => noise()), { run: 3, first: 2 }, bytes(70_000, () => noise())],
    ],
    // More codes than a block holds: the run goes on in the next blocks.
    ["a run of ten million", [{ run: 10_000_000, first: 0 }]],
  ];

  it.each(CASES)("%s inflates back, the run's own bytes never read", (_name, pieces) => {
    const size = pieces.reduce(
      (n, piece) => n + (piece instanceof Uint8Array ? piece.length : piece.run),
      0,
    );
    // What the deflater sees: the runs hold other bytes than they stand for, bytes that a
    // match reaching into them would take for those after.
    const data = Uint8Array.from({ length: size }, (_, i) => i % 250);
    const expected = new Uint8Array(size);
    const deflater = new Deflater(data);
    let at = 0;
    let run = 0;
    for (const piece of pieces) {
      if (piece instanceof Uint8Array) {
        data.set(piece, at);
        expected.set(piece, at);
        at += piece.length;
        deflater.push(at);
      } else {
        expected[at] = piece.first;
        deflater.zeros(at, at + piece.run, piece.first);
        at += piece.run;
        run += piece.run;
      }
    }
    const { bytes: out, end } = deflater.finish(true);
    expect(inflate(out.subarray(0, end)).equals(Buffer.from(expected))).toBe(true);
    // A run costs a few bits for each 258 bytes.
    expect(end).toBeLessThan((size - run) * 1.01 + run / 40 + 64);
  });

  it.each([
    ["before bytes already compressed", 100, 200],
    ["of nothing", 300, 300],
    ["past the end", 900, 1001],
  ])("refuses a run %s", (_name, start, end) => {
    const deflater = new Deflater(new Uint8Array(1000));
    deflater.zeros(0, 250, 1);
    expect(() => deflater.zeros(start, end, 0)).toThrow();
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
