// A deflate compressor made for filtered PNG rows, several times faster than a general one on
// photos. A photo's filtered rows are noise around zero with short repeats (a pixel's three
// channels move together, so the same few-byte patterns recur nearby): a greedy search that
// looks at one earlier position per hash finds most of what a general compressor's level 1
// finds, and Huffman codes fitted to the bytes do the rest.
//
// 1. Walk the bytes; at each position look up the last position whose next three bytes hashed
//    alike. A match of 3 or more bytes becomes a length/distance pair, else the byte stays a
//    literal. Positions inside a match are not looked up, nor remembered: on photos that costs
//    under 1 % in size and saves a tenth of the time.
// 2. Write each pair or literal at once, in the codes of its block. The first, short block
//    uses deflate's fixed codes; every later one (TOKENS_PER_BLOCK pairs and literals) uses
//    codes built from the counts of the block before, which it lists in its header. Filtered
//    rows change their statistics slowly, so this costs well under 1 % against codes fitted
//    to each block afterwards, and saves keeping the block to go over it twice.
// 3. Where a block came out larger than the bytes it holds (noise that does not compress), a
//    stored block takes its place.
// 4. The stream ends either with an empty final block, or (for a strip that another follows)
//    with a sync flush: an empty stored block that leaves the stream on a byte boundary.
//
// Matches never reach before the start of the bytes given, so strips compressed apart join.
//
// NOTE: Why not a library: bench/png_deflate.ts runs fflate on the same strips. On a 4032 × 3024
// photo's strips this is 2.5 times as fast as fflate's fastest level (a few hundred
// milliseconds less per export) for a stream 5 % larger; on a caption layer, whose repeated
// rows are runs it never reads, its deflate stage takes 1 to 2 ms where fflate takes 60 to 120.

/** How far back a match may reach. */
export const WINDOW = 32768;
const MIN_MATCH = 3;
const MAX_MATCH = 258;
/** Positions remembered: one per hash of the three bytes there. */
const HASH_BITS = 15;
/** Fibonacci hashing: the top HASH_BITS bits of three bytes times 2^32 / φ spread them well. */
const HASH_MULTIPLIER = 0x9e3779b1;
const HASH_SHIFT = 32 - HASH_BITS;
/** Literals and matches in a block after the first. */
export const TOKENS_PER_BLOCK = 1 << 15;
/** The first block, with the fixed codes, is short: the blocks after it take their codes from
 * the counts of the one before. */
export const FIRST_BLOCK_TOKENS = 1 << 12;
/** The most bytes a stored block holds (its length field has 16 bits). */
export const MAX_STORED = 65535;
/** A stored block's length and its complement, after the header bits and the padding. */
const STORED_HEADER_BYTES = 4;
const MAX_BITS = 15;
const MAX_CODE_LENGTH_BITS = 7;
/** The literal/length alphabet: bytes, the end of a block, then the 29 length codes. */
const END_OF_BLOCK = 256;
const FIRST_LENGTH_SYMBOL = 257;
const LITERAL_LENGTH_SYMBOLS = 286;
const DISTANCE_SYMBOLS = 30;
/** A block header's three bits: the last-block flag, then the type (0 stored, 1 fixed codes,
 * 2 codes of its own) shifted left by one. */
const STORED_HEADER = 0;
const FIXED_HEADER = 1 << 1;
const DYNAMIC_HEADER = 2 << 1;
const LAST_BLOCK = 1;
/** Codes are kept as code | length << CODE_LENGTH_SHIFT, one lookup for both. */
const CODE_LENGTH_SHIFT = 16;
const CODE_MASK = (1 << CODE_LENGTH_SHIFT) - 1;
/** The hot loop writes out its bit buffer two bytes at a time once it holds this many bits:
 * with at most 15 more per code or extra bits, the buffer never passes 31 bits. */
const FLUSH_BITS = 16;
/** The most bytes one token's codes and extra bits take: 15 + 5 + 15 + 13 bits. */
const MAX_TOKEN_BYTES = 6;
/** Room for a dynamic block's header: 14 bits, 19 × 3, and at most 7 bits for each of the 316
 * code lengths (a repeat's extra bits stand for several): under 300 bytes. */
const MAX_BLOCK_HEADER_BYTES = 512;

const LENGTH_BASE = [
  3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131,
  163, 195, 227, 258,
];
const LENGTH_EXTRA = [
  0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0,
];
const DIST_BASE = [
  1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049,
  3073, 4097, 6145, 8193, 12289, 16385, 24577,
];
const DIST_EXTRA = [
  0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13,
];
/** The order in which a dynamic block lists the code-length code's lengths. */
const CODE_LENGTH_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];

/** Length 0..258 to its index in LENGTH_BASE. */
const LENGTH_CODE = new Uint8Array(MAX_MATCH + 1);
/** Distance 1..32768 to its code (a table of 32 KiB: cheaper than the arithmetic). */
const DIST_CODE = new Uint8Array(WINDOW + 1);
(() => {
  for (let code = 0; code < LENGTH_BASE.length; code++) {
    const top = code + 1 < LENGTH_BASE.length ? LENGTH_BASE[code + 1] : MAX_MATCH + 1;
    for (let len = LENGTH_BASE[code]; len < top; len++) LENGTH_CODE[len] = code;
  }
  LENGTH_CODE[MAX_MATCH] = LENGTH_BASE.length - 1;
  for (let code = 0; code < DIST_BASE.length; code++) {
    const top = code + 1 < DIST_BASE.length ? DIST_BASE[code + 1] : WINDOW + 1;
    for (let d = DIST_BASE[code]; d < top; d++) DIST_CODE[d] = code;
  }
})();

/**
 * Huffman code lengths for `freq`, none longer than `limit`. At least two symbols get a code,
 * so that every code is complete (some decoders refuse a one-symbol code).
 */
export function huffmanLengths(freq: ArrayLike<number>, limit: number): Uint8Array {
  const n = freq.length;
  const lengths = new Uint8Array(n);
  const symbols: number[] = [];
  for (let s = 0; s < n; s++) if (freq[s] > 0) symbols.push(s);
  for (let s = 0; symbols.length < 2; s++) if (!(freq[s] > 0)) symbols.push(s);
  const weight = (s: number) => freq[s] || 0;
  symbols.sort((a, b) => weight(a) - weight(b) || a - b);
  const count = symbols.length;

  // Two-queue Huffman: leaves in ascending weight, internal nodes made in ascending weight.
  const internalWeight = new Float64Array(count - 1);
  const leafParent = new Int32Array(count);
  const internalParent = new Int32Array(count - 1);
  let leaf = 0;
  let internal = 0;
  for (let made = 0; made < count - 1; made++) {
    let total = 0;
    for (let k = 0; k < 2; k++) {
      if (leaf < count && (internal >= made || weight(symbols[leaf]) <= internalWeight[internal])) {
        total += weight(symbols[leaf]);
        leafParent[leaf++] = made;
      } else {
        total += internalWeight[internal];
        internalParent[internal++] = made;
      }
    }
    internalWeight[made] = total;
  }
  const depth = new Int32Array(count - 1);
  for (let k = count - 3; k >= 0; k--) depth[k] = depth[internalParent[k]] + 1;

  // How many codes of each length, then the longest folded down to the limit.
  const perLength = new Int32Array(Math.max(limit, count) + 2);
  for (let k = 0; k < count; k++) perLength[depth[leafParent[k]] + 1]++;
  for (let len = perLength.length - 1; len > limit; len--) {
    perLength[limit] += perLength[len];
    perLength[len] = 0;
  }
  let kraft = 0;
  for (let len = 1; len <= limit; len++) kraft += perLength[len] << (limit - len);
  while (kraft > 1 << limit) {
    perLength[limit]--;
    for (let len = limit - 1; len > 0; len--) {
      if (perLength[len] > 0) {
        perLength[len]--;
        perLength[len + 1] += 2;
        break;
      }
    }
    kraft--;
  }
  // The heaviest symbols take the shortest codes.
  let k = count - 1;
  for (let len = 1; len <= limit; len++) {
    for (let c = perLength[len]; c > 0; c--) lengths[symbols[k--]] = len;
  }
  return lengths;
}

/** Canonical codes for `lengths`, bit-reversed as deflate writes them (first bit lowest). */
function canonicalCodes(lengths: Uint8Array): Uint16Array {
  const perLength = new Uint16Array(MAX_BITS + 1);
  for (const len of lengths) perLength[len]++;
  perLength[0] = 0;
  const next = new Uint16Array(MAX_BITS + 2);
  for (let len = 1, code = 0; len <= MAX_BITS; len++) {
    code = (code + perLength[len - 1]) << 1;
    next[len] = code;
  }
  const codes = new Uint16Array(lengths.length);
  for (let s = 0; s < lengths.length; s++) {
    const len = lengths[s];
    if (!len) continue;
    let code = next[len]++;
    let reversed = 0;
    for (let b = 0; b < len; b++, code >>= 1) reversed = (reversed << 1) | (code & 1);
    codes[s] = reversed;
  }
  return codes;
}

/** A growing byte buffer written bit by bit, first bit lowest. */
class BitWriter {
  bytes: Uint8Array<ArrayBuffer>;
  at: number;
  private bits = 0;
  private count = 0;

  /** Writes from `offset` on into `buffer` if it is given and large enough. */
  constructor(capacity: number, offset: number, buffer: ArrayBuffer | null) {
    this.bytes = new Uint8Array(
      buffer && buffer.byteLength >= capacity ? buffer : new ArrayBuffer(capacity),
    );
    this.at = offset;
  }

  /** Makes room for `more` bytes beyond what is written. */
  reserve(more: number): void {
    if (this.at + more + 8 <= this.bytes.length) return;
    const grown = new Uint8Array(Math.max(this.bytes.length * 2, this.at + more + 1024));
    grown.set(this.bytes.subarray(0, this.at));
    this.bytes = grown;
  }

  /** Up to 16 bits. */
  put(value: number, length: number): void {
    this.bits |= value << this.count;
    this.count += length;
    if (this.count >= FLUSH_BITS) {
      this.bytes[this.at++] = this.bits;
      this.bytes[this.at++] = this.bits >>> 8;
      this.bits >>>= FLUSH_BITS;
      this.count -= FLUSH_BITS;
    }
  }

  /** Pads to a byte boundary with zero bits. */
  align(): void {
    while (this.count > 0) {
      this.bytes[this.at++] = this.bits;
      this.bits >>>= 8;
      this.count = Math.max(0, this.count - 8);
    }
    this.bits = 0;
  }

  // The hot loop below keeps these in locals; it hands them over through here.
  state(): [number, number] {
    return [this.bits, this.count];
  }
  restore(bits: number, count: number): void {
    this.bits = bits;
    this.count = count;
  }
}

export interface DeflateOutput {
  /** The compressed bytes are `bytes.subarray(offset, end)`, for the offset asked for. */
  readonly bytes: Uint8Array<ArrayBuffer>;
  readonly end: number;
}

/**
 * Raw deflate blocks of a run of bytes that arrives in pieces: `push` compresses what has
 * arrived (all but the last few bytes, which a match may still run into), `finish` the rest.
 * `final` ends the stream; otherwise it ends with a sync flush, so another run of blocks can
 * follow. The output starts `offset` bytes into its buffer and leaves `tail` bytes free after
 * it, for a caller that frames it; the buffer is `output` when that is large enough for most
 * data (fresh memory costs a page fault every few kilobytes on first write).
 */
export class Deflater {
  private readonly out: BitWriter;
  private readonly head = new Int32Array(1 << HASH_BITS);
  /** How often each symbol came in the block being written: the next block's codes. */
  private readonly litFreq = new Int32Array(LITERAL_LENGTH_SYMBOLS);
  private readonly distFreq = new Int32Array(DISTANCE_SYMBOLS);
  /** The codes of the block being written, as code | length << CODE_LENGTH_SHIFT. */
  private litTable = FIXED_LIT_TABLE;
  private distTable = FIXED_DIST_TABLE;
  /** The next byte to compress. */
  private at = 0;
  /** The block being written: whether there is one, its first byte, its tokens so far and at
   * most, and where its bits start in the output (to put a stored block there instead). */
  private inBlock = false;
  private blockStart = 0;
  private blockTokens = 0;
  private blockLimit = FIRST_BLOCK_TOKENS;
  private blockAt = 0;
  private blockBits = 0;
  private blockCount = 0;
  /** The block holds a run of `zeros`, whose bytes are not in the data. */
  private blockHasRun = false;
  /** The first byte a match may start at: the end of the last run of `zeros`. */
  private lowest = 0;
  /** The code lengths behind the tables, which a dynamic block's header lists. */
  private litLengths: Uint8Array = new Uint8Array(0);
  private distLengths: Uint8Array = new Uint8Array(0);

  /** `data` is the whole run; its bytes are read only up to what `push` says has arrived. */
  constructor(
    private readonly data: Uint8Array,
    offset = 0,
    private readonly tail = 0,
    output: ArrayBuffer | null = null,
  ) {
    this.out = new BitWriter(offset + (data.length >> 1) + 4096 + tail, offset, output);
  }

  /** The buffer written into, which holds nothing of use before `finish`. */
  get buffer(): ArrayBuffer {
    return this.out.bytes.buffer;
  }

  /** The first `available` bytes of the data are there. */
  push(available: number): void {
    this.compress(available - MAX_MATCH, available);
  }

  /**
   * The bytes from `start` to `end` are `first` and then zeros, which the caller knows without
   * their being in `data` (there they may hold anything, and are never read); every byte
   * before `start` has arrived. A picture row that repeats the one above filters (Up) to its
   * filter type and zeros: a flat image's rows cost a few codes each, and no pass over them.
   */
  zeros(start: number, end: number, first: number): void {
    this.compress(start, start);
    if (this.at !== start || end <= start || end > this.data.length) throw new Error("bad run");
    if (!this.inBlock) this.startBlock();
    // No later match may look into the run, nor may a block holding part of it be stored.
    this.lowest = end;
    this.blockHasRun = true;
    let i = start;
    while (i < end) {
      if (this.blockTokens >= this.blockLimit) {
        this.at = i;
        this.endBlock();
        this.startBlock();
        this.blockHasRun = true;
      }
      this.blockTokens++;
      // A zero after another repeats it: matches at distance 1. The last one or two bytes,
      // too few for a match, go as literals one by one.
      const len = i - start >= 2 ? Math.min(MAX_MATCH, end - i) : 1;
      if (len >= MIN_MATCH) {
        this.putMatch(len, 1);
        i += len;
      } else {
        this.putLiteral(i === start ? first : 0);
        i++;
      }
    }
    this.at = end;
  }

  private putLiteral(literal: number): void {
    this.litFreq[literal]++;
    const entry = this.litTable[literal];
    this.out.put(entry & CODE_MASK, entry >>> CODE_LENGTH_SHIFT);
  }

  private putMatch(len: number, dist: number): void {
    const { out } = this;
    const lc = LENGTH_CODE[len];
    const dc = DIST_CODE[dist];
    this.litFreq[FIRST_LENGTH_SYMBOL + lc]++;
    this.distFreq[dc]++;
    const entry = this.litTable[FIRST_LENGTH_SYMBOL + lc];
    out.put(entry & CODE_MASK, entry >>> CODE_LENGTH_SHIFT);
    out.put(len - LENGTH_BASE[lc], LENGTH_EXTRA[lc]);
    const distEntry = this.distTable[dc];
    out.put(distEntry & CODE_MASK, distEntry >>> CODE_LENGTH_SHIFT);
    out.put(dist - DIST_BASE[dc], DIST_EXTRA[dc]);
  }

  /** Compresses the rest of the data and ends the blocks. */
  finish(final: boolean): DeflateOutput {
    const n = this.data.length;
    this.compress(n, n);
    if (this.inBlock) this.endBlock();
    const out = this.out;
    out.reserve(8);
    // 4.
    if (final) {
      // An empty last block with the fixed codes: its end-of-block code is seven 0 bits.
      out.put(FIXED_HEADER | LAST_BLOCK, 3);
      out.put(0, 7);
      out.align();
    } else {
      out.put(STORED_HEADER, 3);
      out.align();
      out.bytes[out.at++] = 0;
      out.bytes[out.at++] = 0;
      out.bytes[out.at++] = 0xff;
      out.bytes[out.at++] = 0xff;
    }
    out.reserve(this.tail);
    return { bytes: out.bytes, end: out.at };
  }

  // 1–2. Matches are looked for and written at once, with the block's codes.
  private compress(stop: number, available: number): void {
    let i = this.at;
    if (i >= stop) return;
    if (!this.inBlock) this.startBlock();
    const { data, head, litFreq, distFreq, out, lowest } = this;
    const hashEnd = available - MIN_MATCH;
    let litTable = this.litTable;
    let distTable = this.distTable;
    let bytes = out.bytes;
    let o = out.at;
    let [acc, used] = out.state();
    let tokens = this.blockTokens;
    let limit = this.blockLimit;
    while (i < stop) {
      if (tokens >= limit) {
        out.at = o;
        out.restore(acc, used);
        this.at = i;
        this.endBlock();
        this.startBlock();
        ({ litTable, distTable } = this);
        bytes = out.bytes;
        o = out.at;
        [acc, used] = out.state();
        tokens = 0;
        limit = this.blockLimit;
      }
      tokens++;
      let len = 0;
      let dist = 0;
      if (i <= hashEnd) {
        const h =
          Math.imul((data[i] << 16) | (data[i + 1] << 8) | data[i + 2], HASH_MULTIPLIER) >>>
          HASH_SHIFT;
        const candidate = head[h] - 1;
        head[h] = i + 1;
        dist = i - candidate;
        if (
          candidate >= lowest &&
          dist <= WINDOW &&
          data[candidate] === data[i] &&
          data[candidate + 1] === data[i + 1] &&
          data[candidate + 2] === data[i + 2]
        ) {
          const max = Math.min(MAX_MATCH, available - i);
          len = MIN_MATCH;
          while (len < max && data[candidate + len] === data[i + len]) len++;
        }
      }
      if (len) {
        const lc = LENGTH_CODE[len];
        const dc = DIST_CODE[dist];
        litFreq[FIRST_LENGTH_SYMBOL + lc]++;
        distFreq[dc]++;
        const entry = litTable[FIRST_LENGTH_SYMBOL + lc];
        acc |= (entry & CODE_MASK) << used;
        used += entry >>> CODE_LENGTH_SHIFT;
        if (used >= FLUSH_BITS) {
          bytes[o++] = acc;
          bytes[o++] = acc >>> 8;
          acc >>>= FLUSH_BITS;
          used -= FLUSH_BITS;
        }
        acc |= (len - LENGTH_BASE[lc]) << used;
        used += LENGTH_EXTRA[lc];
        if (used >= FLUSH_BITS) {
          bytes[o++] = acc;
          bytes[o++] = acc >>> 8;
          acc >>>= FLUSH_BITS;
          used -= FLUSH_BITS;
        }
        const distEntry = distTable[dc];
        acc |= (distEntry & CODE_MASK) << used;
        used += distEntry >>> CODE_LENGTH_SHIFT;
        if (used >= FLUSH_BITS) {
          bytes[o++] = acc;
          bytes[o++] = acc >>> 8;
          acc >>>= FLUSH_BITS;
          used -= FLUSH_BITS;
        }
        acc |= (dist - DIST_BASE[dc]) << used;
        used += DIST_EXTRA[dc];
        i += len;
      } else {
        const literal = data[i++];
        litFreq[literal]++;
        const entry = litTable[literal];
        acc |= (entry & CODE_MASK) << used;
        used += entry >>> CODE_LENGTH_SHIFT;
      }
      if (used >= FLUSH_BITS) {
        bytes[o++] = acc;
        bytes[o++] = acc >>> 8;
        acc >>>= FLUSH_BITS;
        used -= FLUSH_BITS;
      }
    }
    out.at = o;
    out.restore(acc, used);
    this.at = i;
    this.blockTokens = tokens;
  }

  /** Opens a block: the fixed codes for the first, then codes from the last block's counts. */
  private startBlock(): void {
    const out = this.out;
    // Room for the header and the longest codes of every token the block may hold.
    out.reserve(this.blockLimit * MAX_TOKEN_BYTES + MAX_BLOCK_HEADER_BYTES);
    this.inBlock = true;
    this.blockHasRun = false;
    this.blockStart = this.at;
    this.blockTokens = 0;
    this.blockAt = out.at;
    [this.blockBits, this.blockCount] = out.state();
    if (this.litTable === FIXED_LIT_TABLE) {
      out.put(FIXED_HEADER, 3);
    } else {
      out.put(DYNAMIC_HEADER, 3);
      writeCodeLengths(out, this.litLengths, this.distLengths);
    }
  }

  /**
   * 3. Ends the block, and puts a stored block in its place when that is smaller (bytes that
   * do not compress). The counts give the next block's codes; every symbol gets one, since
   * the next block may use any.
   */
  private endBlock(): void {
    const out = this.out;
    const end = this.litTable[END_OF_BLOCK];
    out.put(end & CODE_MASK, end >>> CODE_LENGTH_SHIFT);
    const [, count] = out.state();
    const bits = (out.at - this.blockAt) * 8 + count - this.blockCount;
    const size = this.at - this.blockStart;
    if (!this.blockHasRun && bits > 8 * storedSize(size) + 10) {
      out.at = this.blockAt;
      out.restore(this.blockBits, this.blockCount);
      writeStored(out, this.data, this.blockStart, this.at, false);
    }
    this.inBlock = false;
    this.blockLimit = TOKENS_PER_BLOCK;
    for (let s = 0; s < LITERAL_LENGTH_SYMBOLS; s++) this.litFreq[s] += 1;
    for (let s = 0; s < DISTANCE_SYMBOLS; s++) this.distFreq[s] += 1;
    this.litLengths = huffmanLengths(this.litFreq, MAX_BITS);
    this.distLengths = huffmanLengths(this.distFreq, MAX_BITS);
    this.litTable = codeTable(this.litLengths);
    this.distTable = codeTable(this.distLengths);
    this.litFreq.fill(0);
    this.distFreq.fill(0);
  }
}

/** Raw deflate blocks of all of `data` at once (see `Deflater`). */
export function deflateRaw(data: Uint8Array, final: boolean, offset = 0, tail = 0): DeflateOutput {
  return new Deflater(data, offset, tail).finish(final);
}

/** The code lengths of a dynamic block's two codes, in the code-length code. */
function writeCodeLengths(out: BitWriter, litLengths: Uint8Array, distLengths: Uint8Array): void {
  let litCount = LITERAL_LENGTH_SYMBOLS;
  while (litCount > FIRST_LENGTH_SYMBOL && litLengths[litCount - 1] === 0) litCount--;
  let distCount = DISTANCE_SYMBOLS;
  while (distCount > 1 && distLengths[distCount - 1] === 0) distCount--;

  // Both codes' lengths in one run, with runs of repeats shortened.
  const all = new Uint8Array(litCount + distCount);
  all.set(litLengths.subarray(0, litCount));
  all.set(distLengths.subarray(0, distCount), litCount);
  const runs: number[] = []; // symbol | extra bits << 8
  const clFreq = new Int32Array(19);
  for (let k = 0; k < all.length;) {
    const len = all[k];
    let run = 1;
    while (k + run < all.length && all[k + run] === len) run++;
    k += run;
    if (len === 0) {
      while (run >= 11) {
        const r = Math.min(run, 138);
        runs.push(18 | ((r - 11) << 8));
        clFreq[18]++;
        run -= r;
      }
      if (run >= 3) {
        runs.push(17 | ((run - 3) << 8));
        clFreq[17]++;
        run = 0;
      }
    } else {
      runs.push(len);
      clFreq[len]++;
      run--;
      while (run >= 3) {
        const r = Math.min(run, 6);
        runs.push(16 | ((r - 3) << 8));
        clFreq[16]++;
        run -= r;
      }
    }
    for (; run > 0; run--) {
      runs.push(len);
      clFreq[len]++;
    }
  }
  const clLengths = huffmanLengths(clFreq, MAX_CODE_LENGTH_BITS);
  const clCodes = canonicalCodes(clLengths);
  let clCount = 19;
  while (clCount > 4 && clLengths[CODE_LENGTH_ORDER[clCount - 1]] === 0) clCount--;

  out.put(litCount - FIRST_LENGTH_SYMBOL, 5);
  out.put(distCount - 1, 5);
  out.put(clCount - 4, 4);
  for (let k = 0; k < clCount; k++) out.put(clLengths[CODE_LENGTH_ORDER[k]], 3);
  for (const r of runs) {
    const symbol = r & 0xff;
    out.put(clCodes[symbol], clLengths[symbol]);
    if (symbol === 16) out.put(r >> 8, 2);
    else if (symbol === 17) out.put(r >> 8, 3);
    else if (symbol === 18) out.put(r >> 8, 7);
  }
}

/** The canonical code of each symbol and its length, as code | length << CODE_LENGTH_SHIFT. */
function codeTable(lengths: Uint8Array): Int32Array {
  const codes = canonicalCodes(lengths);
  const table = new Int32Array(lengths.length);
  for (let s = 0; s < lengths.length; s++) table[s] = codes[s] | (lengths[s] << CODE_LENGTH_SHIFT);
  return table;
}

/** The bytes that `size` bytes take as stored blocks, headers included but for the bits of
 * the first header and its padding. */
function storedSize(size: number): number {
  return size + (STORED_HEADER_BYTES + 1) * Math.ceil(size / MAX_STORED);
}

function writeStored(
  out: BitWriter,
  data: Uint8Array,
  from: number,
  to: number,
  last: boolean,
): void {
  out.reserve(storedSize(to - from) + STORED_HEADER_BYTES + 1);
  do {
    const size = Math.min(MAX_STORED, to - from);
    out.put(STORED_HEADER | (last && from + size === to ? LAST_BLOCK : 0), 3);
    out.align();
    const bytes = out.bytes;
    bytes[out.at++] = size & 0xff;
    bytes[out.at++] = size >> 8;
    bytes[out.at++] = ~size & 0xff;
    bytes[out.at++] = (~size >> 8) & 0xff;
    bytes.set(data.subarray(from, from + size), out.at);
    out.at += size;
    from += size;
  } while (from < to);
}

/** The fixed codes of a block of type 1 (all 288 literal/length and 32 distance symbols). */
const FIXED_LIT_TABLE = codeTable(
  Uint8Array.from({ length: 288 }, (_, s) => (s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8)),
);
const FIXED_DIST_TABLE = codeTable(new Uint8Array(32).fill(5));
