// Whether a chosen file really shows, and if not, why, in words for the user. The web view says
// only that a picture or video failed; the file's first bytes tell a damaged picture from a file
// that is no picture at all. A damaged picture can also "load": the web view then draws it fully
// transparent (a JPEG cut short, a PNG missing its end), which only its pixels and its last bytes
// give away. The bytes are read here, in the page's own sandboxed process, and only a few of them.

/** The sentence of the host's own message for a file of another type. */
export const NOT_OPENABLE =
  "Quorvex opens pictures (PNG, JPEG, WebP, GIF, HEIC, HEIF) and videos (MP4, MOV, WebM, M4V) only.";
export const EMPTY_FILE = "The file is empty.";
export const NOT_MEDIA = "It is not a picture or a video.";
export const DAMAGED_PICTURE = "The picture is damaged or incomplete.";
export const DAMAGED_VIDEO = "The video is damaged or incomplete.";
export const UNSUPPORTED_VIDEO = "Its video format or codec is not supported.";
export const NO_VIDEO_TRACK = "It holds no video, only sound.";
export const UNREADABLE = "It could not be read.";

/** The heading of every message about a chosen file, as the host words it for an opened file. */
export function cannotOpen(name: string): string {
  return `Cannot open \u201c${name}\u201d`;
}

export type Signature = "jpeg" | "png" | "gif" | "webp" | "isobmff" | "matroska";

/** What the first bytes say the file is, or null when they match no picture or video format. */
export function signatureOf(head: Uint8Array): Signature | null {
  const at = (offset: number, text: string) =>
    [...text].every((c, i) => head[offset + i] === c.charCodeAt(0));
  if (head[0] === 0xff && head[1] === 0xd8 && head[2] === 0xff) return "jpeg";
  if (head[0] === 0x89 && at(1, "PNG\r\n\x1a\n")) return "png";
  if (at(0, "GIF87a") || at(0, "GIF89a")) return "gif";
  if (at(0, "RIFF") && at(8, "WEBP")) return "webp";
  // MP4, MOV, M4V, and HEIC/HEIF, which the host converts before the web view sees them.
  if (at(4, "ftyp")) return "isobmff";
  if (head[0] === 0x1a && head[1] === 0x45 && head[2] === 0xdf && head[3] === 0xa3)
    return "matroska";
  return null;
}

const PICTURES: ReadonlySet<Signature> = new Set(["jpeg", "png", "gif", "webp", "isobmff"]);
const VIDEOS: ReadonlySet<Signature> = new Set(["isobmff", "matroska"]);

/**
 * Whether a file of that format ends with the bytes a complete one ends with (`tail`: its last
 * bytes). Only formats whose end is fixed and may hold transparency are judged (a JPEG's end may
 * be followed by a camera's own data, and a JPEG is judged by its pixels); the others pass.
 */
export function endsComplete(signature: Signature, tail: Uint8Array): boolean {
  const last = (bytes: number[]) =>
    tail.length >= bytes.length &&
    bytes.every((b, i) => tail[tail.length - bytes.length + i] === b);
  switch (signature) {
    case "png": // the IEND chunk: no data, its fixed CRC
      return last([0, 0, 0, 0, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82]);
    case "gif": // the trailer
      return last([0x3b]);
    default:
      return true;
  }
}

/** How the page reads a file's bytes: from the start, or the last `count` of a file of `size`. */
export interface ByteReader {
  head(url: string, count: number): Promise<Uint8Array>;
  tail(url: string, count: number, size: number): Promise<Uint8Array>;
}

async function readRange(url: string, from: number, count: number): Promise<Uint8Array> {
  const response = await fetch(url, { headers: { Range: `bytes=${from}-${from + count - 1}` } });
  if (!response.ok) throw new Error(`status ${response.status}`);
  if (response.status === 206) return new Uint8Array(await response.arrayBuffer());
  // A blob: URL answers a range with the whole file: read on only as far as needed.
  const reader = response.body?.getReader();
  if (!reader) return new Uint8Array(0);
  const wanted = from + count;
  const chunks: Uint8Array[] = [];
  let have = 0;
  while (have < wanted) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    have += value.length;
  }
  void reader.cancel();
  const all = new Uint8Array(have);
  let offset = 0;
  for (const chunk of chunks) {
    all.set(chunk, offset);
    offset += chunk.length;
  }
  return all.subarray(Math.min(from, have), Math.min(wanted, have));
}

export const fetchReader: ByteReader = {
  head: (url, count) => readRange(url, 0, count),
  tail: (url, count, size) => readRange(url, Math.max(0, size - count), Math.min(count, size)),
};

/** Why a picture the web view refused to load cannot be shown. */
export async function whyPictureFailed(
  url: string,
  size: number,
  reader: ByteReader = fetchReader,
): Promise<string> {
  if (size === 0) return EMPTY_FILE;
  try {
    const signature = signatureOf(await reader.head(url, 16));
    if (signature === null) return NOT_MEDIA;
    return PICTURES.has(signature) ? DAMAGED_PICTURE : NOT_MEDIA;
  } catch {
    return UNREADABLE;
  }
}

/** Why a video the player refused cannot be shown, from the player's error code. */
export async function whyVideoFailed(
  url: string,
  size: number,
  errorCode: number | undefined,
  reader: ByteReader = fetchReader,
): Promise<string> {
  if (size === 0) return EMPTY_FILE;
  let signature: Signature | null;
  try {
    signature = signatureOf(await reader.head(url, 16));
  } catch {
    return UNREADABLE;
  }
  if (signature === null || !VIDEOS.has(signature)) return NOT_MEDIA;
  // MediaError.MEDIA_ERR_DECODE: the player began and met bad data.
  return errorCode === 3 ? DAMAGED_VIDEO : UNSUPPORTED_VIDEO;
}

/** The alpha values of a picture drawn small: enough to see a picture that drew nothing. */
export interface AlphaSample {
  min: number;
  max: number;
}

/** The picture drawn at most 64 pixels on a side, its lowest and highest alpha. */
export function sampleAlpha(image: CanvasImageSource, width: number, height: number): AlphaSample {
  const scale = Math.min(1, 64 / Math.max(width, height));
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.round(width * scale));
  canvas.height = Math.max(1, Math.round(height * scale));
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (!context) return { min: 255, max: 255 };
  context.drawImage(image, 0, 0, canvas.width, canvas.height);
  const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
  let min = 255;
  let max = 0;
  for (let i = 3; i < data.length; i += 4) {
    min = Math.min(min, data[i]);
    max = Math.max(max, data[i]);
  }
  return { min, max };
}

/**
 * Why a picture that loaded would still not export what the file holds, or null when it is
 * whole. A JPEG has no transparency, so any transparent pixel is a part the decoder never got;
 * a picture that drew nothing at all is damaged when its file does not end as its format ends.
 */
export async function pictureProblem(
  url: string,
  size: number,
  natural: { width: number; height: number },
  alpha: AlphaSample,
  reader: ByteReader = fetchReader,
): Promise<string | null> {
  if (!(natural.width > 0 && natural.height > 0)) return DAMAGED_PICTURE;
  if (alpha.min === 255) return null;
  let signature: Signature | null;
  try {
    signature = signatureOf(await reader.head(url, 16));
  } catch {
    return UNREADABLE;
  }
  if (signature === "jpeg") return DAMAGED_PICTURE;
  if (alpha.max > 0 || signature === null) return null;
  try {
    const tail = await reader.tail(url, 12, size);
    return endsComplete(signature, tail) ? null : DAMAGED_PICTURE;
  } catch {
    return UNREADABLE;
  }
}

/**
 * The preview's own look at its element once it loaded (`failed` false) or failed: why the
 * file cannot be shown, or null when it shows whole.
 */
export async function inspectPreview(
  element: HTMLImageElement | HTMLVideoElement,
  media: { previewUrl: string; size: number },
  failed: boolean,
): Promise<string | null> {
  if (element instanceof HTMLVideoElement) {
    if (failed) return whyVideoFailed(media.previewUrl, media.size, element.error?.code);
    return element.videoWidth > 0 && element.videoHeight > 0 ? null : NO_VIDEO_TRACK;
  }
  if (failed) return whyPictureFailed(media.previewUrl, media.size);
  // Drawn right after its load event, a picture can draw nothing yet; once decoded it draws.
  await element.decode().catch(() => {});
  const natural = { width: element.naturalWidth, height: element.naturalHeight };
  if (!(natural.width > 0 && natural.height > 0)) return DAMAGED_PICTURE;
  return pictureProblem(
    media.previewUrl,
    media.size,
    natural,
    sampleAlpha(element, natural.width, natural.height),
  );
}
