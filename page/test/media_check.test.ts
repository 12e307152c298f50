import { describe, expect, it } from "vitest";
import {
  DAMAGED_PICTURE,
  DAMAGED_VIDEO,
  EMPTY_FILE,
  endsComplete,
  NOT_MEDIA,
  pictureProblem,
  signatureOf,
  UNREADABLE,
  UNSUPPORTED_VIDEO,
  whyPictureFailed,
  whyVideoFailed,
  type ByteReader,
} from "../src/media_check";

const bytes = (...parts: (number[] | string)[]) =>
  new Uint8Array(
    parts.flatMap((p) => (typeof p === "string" ? [...p].map((c) => c.charCodeAt(0)) : p)),
  );

const JPEG = bytes([0xff, 0xd8, 0xff, 0xe0, 0, 16], "JFIF");
const PNG = bytes([0x89], "PNG\r\n\x1a\n", [0, 0, 0, 13], "IHDR");
const IEND = [0, 0, 0, 0, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82];

describe("signatureOf", () => {
  it.each([
    ["a JPEG", JPEG, "jpeg"],
    ["a PNG", PNG, "png"],
    ["a GIF", bytes("GIF89a", [1, 0]), "gif"],
    ["a WebP", bytes("RIFF", [1, 2, 3, 4], "WEBPVP8 "), "webp"],
    ["an MP4 or HEIC", bytes([0, 0, 0, 24], "ftypisom"), "isobmff"],
    ["a WebM", bytes([0x1a, 0x45, 0xdf, 0xa3, 1]), "matroska"],
    ["a text file", bytes("hello notes\n"), null],
    ["a RIFF that is no WebP", bytes("RIFF", [1, 2, 3, 4], "WAVEfmt "), null],
    ["nothing", bytes(), null],
  ])("tells %s", (_name, head, signature) => {
    expect(signatureOf(head)).toBe(signature);
  });
});

describe("endsComplete", () => {
  it.each([
    ["a PNG with its end", "png", bytes([1, 2], IEND), true],
    ["a PNG cut short", "png", bytes(IEND.slice(0, 10)), false],
    ["a GIF with its trailer", "gif", bytes([0, 0x3b]), true],
    ["a GIF cut short", "gif", bytes([0x3b, 0]), false],
    ["a WebP, not judged", "webp", bytes([1]), true],
  ] as const)("%s", (_name, signature, tail, complete) => {
    expect(endsComplete(signature, tail)).toBe(complete);
  });
});

/** A file in memory, read as the page reads one. */
function file(content: Uint8Array): ByteReader {
  return {
    head: async (_url, count) => content.slice(0, count),
    tail: async (_url, count) => content.slice(Math.max(0, content.length - count)),
  };
}
const failing: ByteReader = {
  head: () => Promise.reject(new Error("gone")),
  tail: () => Promise.reject(new Error("gone")),
};

describe("why a picture or video cannot be shown", () => {
  it.each([
    ["a text file named .jpg", bytes("not a picture at all"), NOT_MEDIA],
    ["a JPEG the web view refused", JPEG, DAMAGED_PICTURE],
    ["a video named .jpg", bytes([0x1a, 0x45, 0xdf, 0xa3]), NOT_MEDIA],
  ])("a picture: %s", async (_name, content, reason) => {
    expect(await whyPictureFailed("u", content.length, file(content))).toBe(reason);
  });

  it("an empty file, without reading it; an unreadable one", async () => {
    expect(await whyPictureFailed("u", 0, failing)).toBe(EMPTY_FILE);
    expect(await whyVideoFailed("u", 0, 4, failing)).toBe(EMPTY_FILE);
    expect(await whyPictureFailed("u", 5, failing)).toBe(UNREADABLE);
  });

  it.each([
    ["a text file named .mp4", bytes("hello"), 4, NOT_MEDIA],
    ["a PNG named .mp4", PNG, 4, NOT_MEDIA],
    ["an MP4 of another codec", bytes([0, 0, 0, 24], "ftypisom"), 4, UNSUPPORTED_VIDEO],
    ["a WebM that broke while decoding", bytes([0x1a, 0x45, 0xdf, 0xa3]), 3, DAMAGED_VIDEO],
  ])("a video: %s", async (_name, content, code, reason) => {
    expect(await whyVideoFailed("u", content.length, code, file(content))).toBe(reason);
  });
});

describe("pictureProblem: a picture that loaded but may have drawn nothing", () => {
  const size = { width: 800, height: 600 };
  const whole = bytes([...PNG], [9, 9, 9], IEND);
  it.each([
    ["an opaque picture", JPEG, { min: 255, max: 255 }, null],
    ["a JPEG with transparent parts", JPEG, { min: 0, max: 255 }, DAMAGED_PICTURE],
    ["a JPEG that drew nothing", JPEG, { min: 0, max: 0 }, DAMAGED_PICTURE],
    ["a translucent PNG", whole, { min: 0, max: 200 }, null],
    ["a wholly transparent, complete PNG", whole, { min: 0, max: 0 }, null],
    ["a wholly transparent PNG cut short", whole.slice(0, 30), { min: 0, max: 0 }, DAMAGED_PICTURE],
  ])("%s", async (_name, content, alpha, problem) => {
    expect(await pictureProblem("u", content.length, size, alpha, file(content))).toBe(problem);
  });

  it("a picture without a size", async () => {
    const alpha = { min: 255, max: 255 };
    expect(await pictureProblem("u", 9, { width: 0, height: 0 }, alpha, failing)).toBe(
      DAMAGED_PICTURE,
    );
  });
});
