// The subtitle reader against random and mutated files, for as long as
// QUORVEX_SUBTITLE_FUZZ_MS says (3 s by default; the long runs are reported in the notes):
// it never throws, refuses with a message that names a line of the file (or the whole file),
// and what it takes is within bounds and writes back to the same cues in both formats.
import { describe, expect, it } from "vitest";
import { MAX_TIME_MS } from "../src/caption_times";
import {
  captionsFromCues,
  cuesFromCaptions,
  MAX_CUES,
  parseSubtitles,
  parseSubtitleText,
  writeSubtitles,
  type Cue,
} from "../src/subtitles";

const BUDGET_MS = Number(process.env.QUORVEX_SUBTITLE_FUZZ_MS ?? 3000);
const SEED = Number(process.env.QUORVEX_SUBTITLE_FUZZ_SEED ?? 20270103);

// A small seeded generator (mulberry32), so a failure can be run again from its seed.
function random(seed: number) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n: number) => Math.floor(next() * n);
  const pick = <T>(list: readonly T[]): T => list[int(list.length)];
  return { next, int, pick };
}
type Random = ReturnType<typeof random>;

const SEEDS = [
  "1\n00:00:01,000 --> 00:00:02,500\nHello there.\n\n2\n00:00:03,000 --> 00:00:04,000\nTwo lines\njoined\n",
  "\ufeff1\r\n00:00:01,000 --> 00:00:02,500\r\n<i>Hi</i> {\\an8}there\r\n\r\n",
  "7\n123:04:05,006 --> 123:04:06,000  X1:100 X2:200\nLate\n",
  "WEBVTT - talk\nKind: captions\n\nNOTE hi\n\nSTYLE\n::cue {}\n\nid\n00:01.000 --> 00:02.500 align:start\n<v Ann>Hello</v> &amp; &#x263A;\n",
  "WEBVTT\r\n\r\n00:00:01.000 --> 00:00:02.000\r\nx\r\n\r\n100:00:00.000 --> 100:00:01.000\r\ny",
];
const TOKENS = [
  "-->",
  " --> ",
  "\n",
  "\r\n",
  "\r",
  "\n\n",
  ",",
  ".",
  ":",
  "00",
  "59",
  "60",
  "999",
  "1000",
  "WEBVTT",
  "NOTE",
  "STYLE",
  "REGION",
  "<i>",
  "</i>",
  "<",
  ">",
  "&",
  "&amp;",
  "&#0;",
  "&#x110000;",
  "&#xD800;",
  "{\\an8}",
  "\ufeff",
  "\u0000",
  "😀",
  "\ud800",
  " ",
  "\t",
  "9".repeat(20),
];

function timeText(r: Random, vtt: boolean): string {
  const ms = r.int(4) === 0 ? r.int(MAX_TIME_MS + 2000) : r.int(600000);
  const h = Math.floor(ms / 3600000),
    m = Math.floor(ms / 60000) % 60,
    s = Math.floor(ms / 1000) % 60;
  const two = (n: number) => String(n).padStart(2, "0");
  const frac = String(ms % 1000).padStart(3, "0");
  if (vtt) return `${h > 0 || r.int(2) ? `${two(h)}:` : ""}${two(m)}:${two(s)}.${frac}`;
  return `${two(h)}:${two(m)}:${two(s)}${r.pick([",", "."])}${frac.slice(0, 1 + r.int(3))}`;
}

function generated(r: Random): string {
  const vtt = r.int(2) === 0;
  const nl = r.pick(["\n", "\r\n", "\r"]);
  const parts: string[] = vtt
    ? [`WEBVTT${r.int(2) ? " title" : ""}${nl}${r.int(2) ? `Kind: captions${nl}` : ""}`]
    : [];
  const count = r.int(6);
  for (let i = 0; i < count; i++) {
    const lines: string[] = [];
    if (vtt && r.int(4) === 0) lines.push(r.pick(["NOTE x", "STYLE", "REGION"]));
    else {
      if (r.int(2)) lines.push(vtt ? `id${i}` : String(i + 1));
      lines.push(
        `${timeText(r, vtt)} --> ${timeText(r, vtt)}${r.int(3) === 0 ? " align:start" : ""}`,
      );
      for (let k = r.int(3); k > 0; k--)
        lines.push(
          Array.from({ length: 1 + r.int(5) }, () =>
            r.pick(["word", "ü", "<b>b</b>", "&lt;", "😀", "42", "  "]),
          ).join(" "),
        );
    }
    parts.push(lines.join(nl));
  }
  return (r.int(2) ? "\ufeff" : "") + parts.join(nl + nl) + (r.int(2) ? nl : "");
}

const encoder = new TextEncoder();

function mutated(r: Random, bytes: Uint8Array): Uint8Array {
  const out = Array.from(bytes);
  for (let n = 1 + r.int(4); n > 0; n--) {
    const at = r.int(out.length + 1);
    switch (r.int(5)) {
      case 0:
        if (out.length) out[Math.min(at, out.length - 1)] = r.int(256);
        break;
      case 1:
        out.splice(at, 1 + r.int(8));
        break;
      case 2:
        out.splice(at, 0, ...encoder.encode(r.pick(TOKENS)));
        break;
      case 3: {
        const from = r.int(out.length + 1);
        out.splice(at, 0, ...out.slice(from, from + r.int(40)));
        break;
      }
      default:
        out.splice(at, 0, ...Array.from({ length: 1 + r.int(6) }, () => r.int(256)));
    }
  }
  return new Uint8Array(out);
}

function checkOne(bytes: Uint8Array, outcome: Record<string, number>): void {
  const result = parseSubtitles(bytes);
  if (!result.ok) {
    const line = /^Line (\d+): ./.exec(result.message);
    if (line) {
      // A line of the file: no more than it has.
      const lines = new TextDecoder().decode(bytes).split(/\r\n|\r|\n/).length;
      expect(Number(line[1])).toBeGreaterThanOrEqual(1);
      expect(Number(line[1])).toBeLessThanOrEqual(lines);
      outcome.line = (outcome.line ?? 0) + 1;
    } else {
      expect([
        "The file holds no cues.",
        "The file is larger than the 5 MB a subtitle file may be.",
      ]).toContain(result.message);
      outcome.file = (outcome.file ?? 0) + 1;
    }
    return;
  }
  outcome.taken = (outcome.taken ?? 0) + 1;
  const { cues } = result;
  expect(cues.length).toBeGreaterThan(0);
  expect(cues.length).toBeLessThanOrEqual(MAX_CUES);
  for (const cue of cues) {
    expect(Number.isInteger(cue.start) && Number.isInteger(cue.end)).toBe(true);
    expect(0 <= cue.start && cue.start < cue.end && cue.end <= MAX_TIME_MS).toBe(true);
    expect(cue.text.length).toBeLessThanOrEqual(180);
    expect(/[\r\n\u0000]/.test(cue.text)).toBe(false);
  }
  // Written back, each format reads as the same cues (those with text, in time order); SRT has
  // no way to keep a "<" tag or a "{\" code, which it reads as styling.
  const kept = cuesFromCaptions(captionsFromCues(cues));
  for (const format of ["vtt", "srt"] as const) {
    const same = format === "vtt" ? kept : kept.filter((c) => !/[<{]/.test(c.text));
    if (same.length === 0) continue;
    const back = parseSubtitleText(writeSubtitles(same, format));
    expect(back.ok ? back.cues : back.message).toEqual(same as Cue[]);
  }
}

describe("the subtitle reader, fuzzed", () => {
  it(
    `holds for random and mutated files for ${BUDGET_MS} ms`,
    () => {
      const r = random(SEED);
      const outcome: Record<string, number> = {};
      const started = performance.now();
      let runs = 0;
      const corpus: Uint8Array[] = SEEDS.map((s) => encoder.encode(s));
      while (performance.now() - started < BUDGET_MS) {
        let bytes: Uint8Array;
        switch (r.int(4)) {
          case 0:
            bytes = new Uint8Array(Array.from({ length: r.int(64) }, () => r.int(256)));
            break;
          case 1:
            bytes = encoder.encode(generated(r));
            break;
          default:
            bytes = mutated(r, r.int(3) ? r.pick(corpus) : encoder.encode(generated(r)));
        }
        try {
          checkOne(bytes, outcome);
        } catch (error) {
          throw new Error(
            `seed ${SEED}, input ${JSON.stringify(Array.from(bytes))}: ${String(error)}`,
          );
        }
        // Inputs that were taken feed further mutation.
        if (corpus.length < 512 && parseSubtitles(bytes).ok) corpus.push(bytes);
        runs++;
      }
      console.log(
        `subtitle fuzz: ${runs} inputs in ${Math.round(performance.now() - started)} ms (seed ${SEED}):`,
        outcome,
      );
      expect(runs).toBeGreaterThan(0);
    },
    BUDGET_MS + 300000,
  );
});
