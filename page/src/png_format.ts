// The byte-level pieces of a PNG file: chunk framing with its CRC-32, the header chunk, and the
// zlib stream's Adler-32, including the combination of two Adler-32 sums so that strips deflated
// apart can share one zlib trailer. Plain functions over byte arrays; nothing here touches the DOM.

export const PNG_SIGNATURE = Uint8Array.of(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a);

/** Colour types of the IHDR chunk that the encoder writes (8 bits per channel). */
export const COLOR_RGB = 2;
export const COLOR_RGBA = 6;

const CRC_TABLE = (() => {
  const table = new Int32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c;
  }
  return table;
})();

/** Continues a CRC-32 (as PNG and zlib define it) over `bytes`; start with `crc` 0. */
export function crc32(bytes: Uint8Array, crc = 0): number {
  let c = ~crc;
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return ~c >>> 0;
}

const ADLER_MOD = 65521;
// Bytes summed between two reductions: few enough that both sums stay small integers, which the
// engines keep in their fast integer paths (zlib's own limit, 5552, would let b pass 2^31).
const ADLER_RUN = 3800;

/** Continues an Adler-32 over `bytes`; start with `adler` 1. */
export function adler32(bytes: Uint8Array, adler = 1): number {
  let a = adler & 0xffff;
  let b = adler >>> 16;
  for (let i = 0; i < bytes.length;) {
    const end = Math.min(i + ADLER_RUN, bytes.length);
    for (; i < end; i++) {
      a += bytes[i];
      b += a;
    }
    a %= ADLER_MOD;
    b %= ADLER_MOD;
  }
  return ((b << 16) | a) >>> 0;
}

/** Continues an Adler-32 over `count` zero bytes, without a loop over them. */
export function adler32Zeros(adler: number, count: number): number {
  const a = adler & 0xffff;
  // Each zero adds nothing to a and a to b.
  const b = ((adler >>> 16) + (count % ADLER_MOD) * a) % ADLER_MOD;
  return ((b << 16) | a) >>> 0;
}

/**
 * The Adler-32 of two byte runs joined, from the sum of each and the second run's length, as
 * zlib's adler32_combine computes it.
 */
export function adler32Combine(first: number, second: number, secondLength: number): number {
  const rem = secondLength % ADLER_MOD;
  let a = first & 0xffff;
  // b of the join = b1 + rem·a1 + b2 − rem (mod 65521); the products stay below 2^53.
  let b = ((rem * a) % ADLER_MOD) + (first >>> 16) + (second >>> 16) + ADLER_MOD - rem;
  a += (second & 0xffff) + ADLER_MOD - 1;
  a %= ADLER_MOD;
  b %= ADLER_MOD;
  return ((b << 16) | a) >>> 0;
}

function writeUint32(target: Uint8Array, offset: number, value: number): void {
  target[offset] = value >>> 24;
  target[offset + 1] = value >>> 16;
  target[offset + 2] = value >>> 8;
  target[offset + 3] = value;
}

/**
 * One chunk: length, type, the data parts in order, and the CRC-32 of type and data. The parts
 * are copied once into the result, which is what a worker hands back.
 */
export function pngChunk(type: string, parts: readonly Uint8Array[]): Uint8Array<ArrayBuffer> {
  let length = 0;
  for (const part of parts) length += part.length;
  const chunk = new Uint8Array(12 + length);
  writeUint32(chunk, 0, length);
  for (let i = 0; i < 4; i++) chunk[4 + i] = type.charCodeAt(i);
  let offset = 8;
  for (const part of parts) {
    chunk.set(part, offset);
    offset += part.length;
  }
  writeUint32(chunk, offset, crc32(chunk.subarray(4, offset)));
  return chunk;
}

/** The signature and the IHDR chunk: 8-bit samples, deflate, adaptive filtering, no interlace. */
export function pngHead(width: number, height: number, colorType: number): Uint8Array<ArrayBuffer> {
  const header = new Uint8Array(13);
  writeUint32(header, 0, width);
  writeUint32(header, 4, height);
  header[8] = 8;
  header[9] = colorType;
  const ihdr = pngChunk("IHDR", [header]);
  const head = new Uint8Array(PNG_SIGNATURE.length + ihdr.length);
  head.set(PNG_SIGNATURE);
  head.set(ihdr, PNG_SIGNATURE.length);
  return head;
}

/** The IDAT chunk that ends the zlib stream with its Adler-32, and the IEND chunk. */
export function pngTail(adler: number): Uint8Array<ArrayBuffer> {
  const trailer = new Uint8Array(4);
  writeUint32(trailer, 0, adler);
  const idat = pngChunk("IDAT", [trailer]);
  const iend = pngChunk("IEND", []);
  const tail = new Uint8Array(idat.length + iend.length);
  tail.set(idat);
  tail.set(iend, idat.length);
  return tail;
}

/**
 * The two bytes that open a zlib stream with a 32 KiB window; the level hint (bits 6–7) follows
 * the deflate level the strips use, as zlib sets it.
 */
export function zlibHeader(level: number): Uint8Array {
  const hint = level < 2 ? 0 : level < 6 ? 1 : level === 6 ? 2 : 3;
  const cmf = 0x78;
  let flg = hint << 6;
  flg |= 31 - (((cmf << 8) | flg) % 31);
  return Uint8Array.of(cmf, flg);
}
