// The deflater: streams that Node's zlib inflates back to the bytes given, whether the bytes
// come at once or in pieces, and Huffman code lengths that make valid codes.

import { constants, inflateRawSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import {
  Deflater,
  deflateRaw,
  FIRST_BLOCK_TOKENS,
  huffmanLengths,
  MAX_STORED,
  TOKENS_PER_BLOCK,
  WINDOW,
} from "../src/png_deflate";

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

/**
 * Copies of three bytes from far back, 24 to 32 KiB: matches whose distance takes 13 extra
 * bits. The distance is a multiple of three, so that the bytes copied started a match (or a
 * literal) whose position the deflater remembers. After noise, in codes fitted to it, such
 * matches cost more than their bytes, and a block of them holds more bytes than one stored
 * block can: it is stored in two.
 */
function farCopies(below: (n: number) => number, data: Uint8Array, from: number, to: number) {
  for (let i = from; i < to;) {
    const distance = 3 * (8193 + (((below(256) << 8) | below(256)) % 2728));
    for (let k = 0; k < 3 && i < to; k++, i++)
      data[i] = i >= distance ? data[i - distance] : below(256);
  }
}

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
    "noise, then far copies of three bytes (a block stored in two)",
    (() => {
      const data = bytes(110_000, () => noise());
      farCopies((n) => noise() % n, data, 40_000, data.length);
      return data;
    })(),
  ],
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
    // Past two single bytes and whole longest matches, one or two bytes too few for a match.
    ...[1, 2].map((left): [string, Piece[]] => [
      `a run that ends ${left} past a longest match`,
      [Uint8Array.of(1), { run: 2 + 2 * 258 + left, first: 2 }, Uint8Array.of(3, 4, 5)],
    ]),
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

describe("Deflater over random sizes around its limits", () => {
  /** Mulberry32: seeded, so that a failing case names the seed that makes it again. */
  function seeded(seed: number) {
    let state = seed >>> 0;
    const next = () => {
      state = (state + 0x6d2b79f5) >>> 0;
      let t = Math.imul(state ^ (state >>> 15), state | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      return (t ^ (t >>> 14)) >>> 0;
    };
    return {
      below: (n: number) => next() % n,
      pick: <T>(list: readonly T[]): T => list[next() % list.length],
    };
  }
  type Random = ReturnType<typeof seeded>;

  /** How far from a limit the sizes go: a few longest matches either side. */
  const SPREAD = 600;
  const CASES_PER_LIMIT = 40;

  /** Ways to fill `data[from..to)`. */
  const FILLS: Record<
    string,
    (random: Random, data: Uint8Array, from: number, to: number) => void
  > = {
    // Every byte a literal: stored blocks, ending at the token limits.
    noise: (random, data, from, to) => {
      for (let i = from; i < to; i++) data[i] = random.below(256);
    },
    "filtered rows": (random, data, from, to) => {
      for (let i = from; i < to; i++) data[i] = (random.below(9) - 4) & 255;
    },
    "far copies": (random, data, from, to) => farCopies(random.below, data, from, to),
    // Runs longer and shorter than a match, of a byte or a pair of bytes.
    runs: (random, data, from, to) => {
      for (let i = from; i < to;) {
        const end = Math.min(to, i + 1 + random.below(700));
        const [a, b] = [random.below(256), random.below(256)];
        const pair = random.below(2) === 1;
        for (; i < end; i++) data[i] = pair && i & 1 ? b : a;
      }
    },
  };

  /** Runs' lengths: a few bytes, or about a whole number of longest matches after the two
   * bytes that come before the first match. */
  const runLength = (random: Random) =>
    random.below(2) ? 1 + random.below(5) : 2 + 258 * random.below(30) + random.below(4);

  /**
   * One case: a size near `limit`, cut into up to four pieces, each filled one way or given to
   * the deflater as runs of zeros (rows that repeat the row above); the bytes pushed at random
   * points or all at once.
   */
  function makeCase(limit: number, seed: number) {
    const random = seeded(seed);
    const size = Math.max(1, limit + random.below(2 * SPREAD + 1) - SPREAD);
    const cuts = Array.from({ length: random.below(4) }, () => random.below(size));
    const bounds = [0, ...cuts.sort((a, b) => a - b), size];
    const final = random.below(2) === 1;
    const pushEvery = random.pick([0, 1 + random.below(300), 1 + random.below(70_000)]);
    // The deflater's view: a run's bytes are garbage that it must never read.
    const data = new Uint8Array(size).fill(0x5a);
    const expected = new Uint8Array(size);
    const deflater = new Deflater(data);
    const steps: string[] = [];
    for (let k = 0; k + 1 < bounds.length; k++) {
      const [from, to] = [bounds[k], bounds[k + 1]];
      if (to === from) continue;
      if (random.below(4) === 0) {
        let runs = 0;
        for (let at = from; at < to; runs++) {
          const end = Math.min(to, at + runLength(random));
          expected[at] = random.below(256);
          deflater.zeros(at, end, expected[at]);
          at = end;
        }
        steps.push(`${runs} runs over ${to - from}`);
        continue;
      }
      const fill = random.pick(Object.keys(FILLS));
      FILLS[fill](random, data, from, to);
      expected.set(data.subarray(from, to), from);
      if (pushEvery) for (let at = from + pushEvery; at < to; at += pushEvery) deflater.push(at);
      deflater.push(to);
      steps.push(`${fill} ${to - from}`);
    }
    const { bytes: out, end } = deflater.finish(final);
    const what = `seed ${seed}: ${steps.join(", ")}; pushed every ${pushEvery || "-"}, final ${final}`;
    return { stream: out.subarray(0, end), expected, final, what };
  }

  // Where a block ends: after the first block's tokens, then every TOKENS_PER_BLOCK more
  // (noise makes one token a byte); the most that one, two or three stored blocks hold; the
  // window.
  it.each([
    ["the first block's end", FIRST_BLOCK_TOKENS],
    ["the second block's end", FIRST_BLOCK_TOKENS + TOKENS_PER_BLOCK],
    ["the third block's end", FIRST_BLOCK_TOKENS + 2 * TOKENS_PER_BLOCK],
    ["the window", WINDOW],
    ["one stored block's most", MAX_STORED],
    ["two stored blocks' most", 2 * MAX_STORED],
    ["three stored blocks' most", 3 * MAX_STORED],
  ])("inflates back to the bytes given near %s (%i bytes)", (_name, limit) => {
    for (let seed = limit; seed < limit + CASES_PER_LIMIT; seed++) {
      const { stream, expected, final, what } = makeCase(limit, seed);
      const inflated = final ? inflateRawSync(stream) : inflate(stream);
      expect(inflated.equals(Buffer.from(expected)), what).toBe(true);
      // Never much more than the bytes themselves.
      expect(stream.length, what).toBeLessThanOrEqual(expected.length * 1.001 + 64);
    }
  });
});
