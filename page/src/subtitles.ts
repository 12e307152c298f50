// Subtitle files in and out: SRT and WebVTT cues read into timed captions, and timed captions
// written back. The bytes come from the user's files, so reading is strict and bounded: UTF-8
// only (a byte-order mark is allowed), CRLF, LF or CR line ends, times that are times, and the
// first line that breaks the format is named in the one message the user reads.

import { MAX_TIME_MS } from "./caption_times";
import type { Overlay } from "./model";

/** Larger files are refused before they are read (the host refuses them too). */
export const MAX_SUBTITLE_BYTES = 5 * 1024 * 1024;
/** More cues than any film has; a file of more is refused rather than half read. */
export const MAX_CUES = 20000;
/** Where an imported caption sits: low in the picture, where subtitles go. */
export const SUBTITLE_POSITION = 85;
/** A caption's text holds at most this many characters, as its field does. */
const TEXT_MAX_LENGTH = 180;

export interface Cue {
  start: number;
  end: number;
  text: string;
}

export type ParseResult = { ok: true; cues: Cue[] } | { ok: false; message: string };

const failAt = (line: number, why: string): ParseResult => ({
  ok: false,
  message: `Line ${line}: ${why}`,
});

/** The first byte that is not part of well-formed UTF-8, or -1. */
function firstBadUtf8(bytes: Uint8Array): number {
  for (let i = 0; i < bytes.length;) {
    const b = bytes[i];
    let extra: number;
    let min: number;
    if (b < 0x80) {
      i++;
      continue;
    } else if (b >= 0xc2 && b <= 0xdf) [extra, min] = [1, 0x80];
    else if (b >= 0xe0 && b <= 0xef) [extra, min] = [2, 0x800];
    else if (b >= 0xf0 && b <= 0xf4) [extra, min] = [3, 0x10000];
    else return i;
    if (i + extra >= bytes.length) return i; // cut short at the end
    let code = b & (0x3f >> extra);
    for (let k = 1; k <= extra; k++) {
      const next = bytes[i + k];
      if ((next & 0xc0) !== 0x80) return i;
      code = (code << 6) | (next & 0x3f);
    }
    if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return i;
    i += extra + 1;
  }
  return -1;
}

/** The file's text, or the line where it stops being UTF-8. */
export function decodeSubtitleBytes(bytes: Uint8Array): { text: string } | { message: string } {
  if (bytes.length > MAX_SUBTITLE_BYTES)
    return { message: "The file is larger than the 5 MB a subtitle file may be." };
  const bad = firstBadUtf8(bytes);
  if (bad >= 0) {
    let line = 1;
    for (let i = 0; i < bad; i++) {
      if (bytes[i] === 0x0a || (bytes[i] === 0x0d && bytes[i + 1] !== 0x0a)) line++;
    }
    return { message: `Line ${line}: the text is not UTF-8.` };
  }
  let text = new TextDecoder("utf-8").decode(bytes);
  if (text.startsWith("\ufeff")) text = text.slice(1);
  return { text };
}

/** Parses an SRT or WebVTT file's bytes: WebVTT when it starts with "WEBVTT", else SRT. */
export function parseSubtitles(bytes: Uint8Array): ParseResult {
  const decoded = decodeSubtitleBytes(bytes);
  if ("message" in decoded) return { ok: false, message: decoded.message };
  return parseSubtitleText(decoded.text);
}

export function parseSubtitleText(text: string): ParseResult {
  if (text.includes("\u0000")) {
    const line = text.slice(0, text.indexOf("\u0000")).split(/\r\n|\r|\n/).length;
    return failAt(line, "the text holds a NUL character.");
  }
  const lines = text.split(/\r\n|\r|\n/);
  const isVtt = /^WEBVTT(?:$|[ \t])/.test(lines[0]);
  const result = isVtt ? parseVtt(lines) : parseSrt(lines);
  if (result.ok && result.cues.length === 0)
    return { ok: false, message: "The file holds no cues." };
  return result;
}

/** Blocks of lines between blank ones, each with the number of its first line. */
function blocks(lines: string[], from: number): { first: number; lines: string[] }[] {
  const found: { first: number; lines: string[] }[] = [];
  let current: { first: number; lines: string[] } | null = null;
  for (let i = from; i < lines.length; i++) {
    if (lines[i].trim() === "") {
      current = null;
      continue;
    }
    if (!current) {
      current = { first: i + 1, lines: [] };
      found.push(current);
    }
    current.lines.push(lines[i]);
  }
  return found;
}

// 00:00:01,000 --> 00:00:02,000, hours of any length, a comma or a dot before 1 to 3 digits;
// anything after the second time (SRT's old position coordinates) is ignored.
const SRT_TIME = String.raw`(\d+):([0-5]\d):([0-5]\d)[,.](\d{1,3})`;
const SRT_TIMING = new RegExp(`^\\s*${SRT_TIME}\\s*-->\\s*${SRT_TIME}(?:\\s.*)?$`);

function msOf(hours: string, minutes: string, seconds: string, millis: string): number {
  return (
    ((Number(hours) * 60 + Number(minutes)) * 60 + Number(seconds)) * 1000 +
    Number(millis.padEnd(3, "0"))
  );
}

function parseSrt(lines: string[]): ParseResult {
  const cues: Cue[] = [];
  for (const block of blocks(lines, 0)) {
    let at = 0;
    // The cue's number, which players ignore and some files leave out.
    if (/^\s*\d+\s*$/.test(block.lines[0])) at = 1;
    const timing = block.lines[at];
    const lineNumber = block.first + at;
    if (timing === undefined)
      return failAt(block.first, "a cue number with no time line after it.");
    const match = SRT_TIMING.exec(timing);
    if (!match)
      return failAt(
        lineNumber,
        at === 0 && !timing.includes("-->")
          ? "expected a cue number or a time line such as 00:00:01,000 --> 00:00:02,500."
          : "expected a time line such as 00:00:01,000 --> 00:00:02,500.",
      );
    const start = msOf(match[1], match[2], match[3], match[4]);
    const end = msOf(match[5], match[6], match[7], match[8]);
    const problem = checkTimes(start, end);
    if (problem) return failAt(lineNumber, problem);
    if (cues.length >= MAX_CUES) return failAt(lineNumber, `more than ${MAX_CUES} cues.`);
    cues.push({ start, end, text: cueText(block.lines.slice(at + 1), false) });
  }
  return { ok: true, cues };
}

// WebVTT's timestamps: optional hours of two or more digits, then mm:ss.ttt exactly.
const VTT_TIME = String.raw`(?:(\d{2,}):)?([0-5]\d):([0-5]\d)\.(\d{3})`;
const VTT_TIMING = new RegExp(`^${VTT_TIME}[ \\t]+-->[ \\t]+${VTT_TIME}(?:[ \\t]+.*)?$`);

function parseVtt(lines: string[]): ParseResult {
  const cues: Cue[] = [];
  // The header runs from the signature line to the first blank line.
  let from = 1;
  while (from < lines.length && lines[from].trim() !== "") {
    if (lines[from].includes("-->"))
      return failAt(from + 1, "a cue in the header: a blank line must follow the WEBVTT line.");
    from++;
  }
  for (const block of blocks(lines, from)) {
    const head = block.lines[0];
    // Comments, style sheets and regions carry no cue.
    if (/^(?:NOTE|STYLE|REGION)(?:$|[ \t])/.test(head) && !head.includes("-->")) continue;
    // A cue may have an identifier before its timings; it never holds "-->".
    const at = head.includes("-->") ? 0 : 1;
    const timing = block.lines[at];
    const lineNumber = block.first + at;
    if (timing === undefined || !timing.includes("-->"))
      return failAt(
        timing === undefined ? block.first : lineNumber,
        "expected a time line such as 00:01.000 --> 00:02.500 (a note starts with NOTE).",
      );
    const match = VTT_TIMING.exec(timing);
    if (!match) return failAt(lineNumber, "expected a time line such as 00:01.000 --> 00:02.500.");
    const start = msOf(match[1] ?? "0", match[2], match[3], match[4]);
    const end = msOf(match[5] ?? "0", match[6], match[7], match[8]);
    const problem = checkTimes(start, end);
    if (problem) return failAt(lineNumber, problem);
    if (cues.length >= MAX_CUES) return failAt(lineNumber, `more than ${MAX_CUES} cues.`);
    cues.push({ start, end, text: cueText(block.lines.slice(at + 1), true) });
  }
  return { ok: true, cues };
}

function checkTimes(start: number, end: number): string | null {
  if (start > MAX_TIME_MS || end > MAX_TIME_MS) return "a time past 999:59:59.999.";
  if (end <= start) return "the cue ends before it starts (or as it starts).";
  return null;
}

const ENTITIES: Record<string, string> = {
  amp: "&",
  lt: "<",
  gt: ">",
  nbsp: "\u00a0",
  lrm: "\u200e",
  rlm: "\u200f",
  quot: '"',
  apos: "'",
};

/**
 * A cue's lines as one caption text: line breaks become spaces, styling tags (<i>, <b>,
 * <font …>, WebVTT's <c.x>, <v Name>, <00:01.000>) are dropped and their text kept, as are SRT's
 * {\an8}-style override codes; WebVTT's character references are read. Cut to what a caption
 * holds.
 */
function cueText(lines: string[], vtt: boolean): string {
  let text = lines.join(" ").replace(/<[^<>]*>/g, "");
  if (vtt) {
    text = text.replace(
      /&(?:#(\d{1,7})|#[xX]([0-9a-fA-F]{1,6})|([a-zA-Z]+));/g,
      (whole, decimal?: string, hex?: string, name?: string) => {
        const code =
          decimal !== undefined ? Number(decimal) : hex !== undefined ? parseInt(hex, 16) : -1;
        if (code >= 0)
          return code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff)
            ? String.fromCodePoint(code)
            : whole;
        return ENTITIES[name ?? ""] ?? whole;
      },
    );
  } else {
    text = text.replace(/\{\\[^{}]*\}/g, "");
  }
  // A reference may stand for a line break: it becomes a space like the file's own.
  text = text.replace(/[\r\n\u0085\u2028\u2029]/g, " ");
  if (text.length > TEXT_MAX_LENGTH) {
    // Never half a character.
    let cut = TEXT_MAX_LENGTH;
    const last = text.charCodeAt(cut - 1);
    if (last >= 0xd800 && last <= 0xdbff) cut--;
    text = text.slice(0, cut);
  }
  return text;
}

/** The captions of an imported file: one per cue, in the file's order, low in the picture. */
export function captionsFromCues(cues: readonly Cue[]): Overlay[] {
  return cues.map(({ start, end, text }) => ({ text, position: SUBTITLE_POSITION, start, end }));
}

// ---- writing --------------------------------------------------------------------------------

export type SubtitleFormat = "srt" | "vtt";

/** WebVTT for a name ending in .vtt, else SRT. */
export function subtitleFormatOf(path: string): SubtitleFormat {
  return /\.vtt$/i.test(path) ? "vtt" : "srt";
}

function clock(ms: number, separator: "," | "."): string {
  const hours = Math.floor(ms / 3600000);
  const minutes = Math.floor((ms % 3600000) / 60000);
  const seconds = Math.floor((ms % 60000) / 1000);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(hours)}:${two(minutes)}:${two(seconds)}${separator}${String(ms % 1000).padStart(3, "0")}`;
}

/**
 * The cues of the captions as a subtitle file holds them: captions that would draw nothing
 * (blank text) or whose times cannot be shown are left out; one without a time spans the whole
 * video (`duration` ms, or up to the last time any caption names when the length is unknown).
 * In time order, as players expect (a stable sort: captions that start together keep theirs).
 */
export function cuesFromCaptions(overlays: readonly Overlay[], duration?: number): Cue[] {
  const named = overlays.flatMap((o) => [o.start ?? 0, o.end ?? 0]);
  const videoEnd = Math.round(
    duration !== undefined && Number.isFinite(duration) && duration > 0
      ? duration
      : Math.max(0, ...named),
  );
  return overlays
    .filter((o) => o.text.trim() !== "")
    .map((o) => ({ start: o.start ?? 0, end: o.end ?? videoEnd, text: o.text }))
    .filter(({ start, end }) => end > start)
    .sort((a, b) => a.start - b.start);
}

/** The file's text: SRT or WebVTT, LF line ends. */
export function writeSubtitles(cues: readonly Cue[], format: SubtitleFormat): string {
  const parts: string[] = format === "vtt" ? ["WEBVTT\n"] : [];
  cues.forEach(({ start, end, text }, i) => {
    if (format === "vtt") {
      // Markup characters, and an arrow that would read as a timing line, as references.
      const escaped = text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
      parts.push(`\n${clock(start, ".")} --> ${clock(end, ".")}\n${escaped}\n`);
    } else {
      parts.push(
        `${i > 0 ? "\n" : ""}${i + 1}\n${clock(start, ",")} --> ${clock(end, ",")}\n${text}\n`,
      );
    }
  });
  return parts.join("");
}
