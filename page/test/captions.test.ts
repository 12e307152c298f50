import { STANDARD_STYLE } from "../src/caption_style";
import { describe, expect, it } from "vitest";
import {
  captionMetrics,
  drawCaptionBar,
  drawCaptionBars,
  drawCaptionLayer,
  layoutCaption,
  wrapCaptionLines,
} from "../src/captions";
import { asContext, RecordingContext } from "./fakes";

const FONT_49 = '400 49px "Helvetica Neue", Helvetica, Arial, sans-serif, "Noto Color Emoji"';

describe("captionMetrics", () => {
  it.each([
    // width, font size, line height, padding, wrap width
    [1080, 49, 62.72, 15, 972],
    [100, 24, 30.72, 7, 90],
    [544, 24, 30.72, 7, 489.6], // 24.48 still rounds down to the 24 px floor
    [545, 25, 32, 8, 490.5], // 24.525 rounds up; padding 7.5 rounds half up to 8
    [4032, 181, 231.68, 54, 3628.8],
  ])("width %d gives font %d, line %d, padding %d, wrap %d", (width, font, line, pad, wrap) => {
    const m = captionMetrics(width);
    expect(m.fontSize).toBe(font);
    expect(m.lineHeight).toBeCloseTo(line, 9);
    expect(m.padding).toBe(pad);
    expect(m.wrapWidth).toBeCloseTo(wrap, 9);
    expect(m.font).toBe(
      `400 ${font}px "Helvetica Neue", Helvetica, Arial, sans-serif, "Noto Color Emoji"`,
    );
  });
});

describe("wrapCaptionLines", () => {
  // 10 px per character, 50 px wide: five characters per line.
  it.each([
    ["fits on one line", "ab cd", ["ab cd"]],
    ["wraps at spaces", "ab cd ef", ["ab cd", "ef"]],
    ["leading spaces vanish", "   abc", ["abc"]],
    ["runs of spaces inside a line stay", "a  b", ["a  b"]],
    ["spaces that fit stay before a wrap", "abcd  efgh", ["abcd ", "efgh"]],
    ["spaces that do not fit vanish at a wrap", "abcde   fg", ["abcde", "fg"]],
    ["tabs belong to the word", "ab\tcd ef", ["ab\tcd", "ef"]],
    ["a long word keeps a line of its own", "hi xxxxxxxxxx yo", ["hi", "xxxxxxxxxx", "yo"]],
    ["only three lines are kept", "aaaa bbbb cccc dddd", ["aaaa", "bbbb", "cccc"]],
    ["empty text has no lines", "", []],
    ["spaces only have no lines", "     ", []],
  ])("%s", (_name, text, lines) => {
    expect(wrapCaptionLines(asContext(new RecordingContext(10)), text, 50)).toEqual(lines);
  });

  it("measures in the font the context holds", () => {
    const ctx = new RecordingContext(10);
    const seen: string[] = [];
    ctx.measureText = (text: string) => {
      seen.push(ctx.font);
      return { width: text.length * 10 } as TextMetrics;
    };
    ctx.font = FONT_49;
    wrapCaptionLines(asContext(ctx), "a b", 100);
    expect(new Set(seen)).toEqual(new Set([FONT_49]));
  });
});

describe("drawCaptionBar", () => {
  it("draws the initial caption on the 1080 × 1920 layer", () => {
    const ctx = new RecordingContext(20);
    drawCaptionBar(asContext(ctx), 1080, 1920, "night one in miami", 50);

    expect(ctx.calls.map((c) => c.op)).toEqual(["fillRect", "fillText"]);
    const [rect, text] = ctx.calls;
    const [x, y, w, h] = rect.args as number[];
    expect([x, y, w]).toEqual([0, 914, 1080]);
    expect(h).toBeCloseTo(92.72, 9);
    expect(y + h).toBeCloseTo(1006.72, 9);
    expect(rect.fillStyle).toBe("rgba(0, 0, 0, 0.42)");

    expect(text.args[0]).toBe("night one in miami");
    expect(text.args[1]).toBe(540);
    expect(text.args[2]).toBeCloseTo(960.36, 9);
    expect(text).toMatchObject({
      font: FONT_49,
      fillStyle: "#ffffff",
      textAlign: "center",
      textBaseline: "middle",
    });
  });

  // 20 px per character against a 972 px wrap width: 40-character words stand one per line.
  const word = (c: string) => c.repeat(40);
  const threeLines = [word("a"), word("b"), word("c")].join(" ");

  it.each([
    // position, expected top: 95 is pulled up so the bar ends at the bottom edge, 5 is held at 0
    [95, 1920 - 218.16],
    [5, 0],
    [50, 960 - 218.16 / 2 + 0.08], // 850.92 rounds to 851
  ])("clamps a three-line bar at position %d to top %d", (position, top) => {
    const ctx = new RecordingContext(20);
    drawCaptionBar(asContext(ctx), 1080, 1920, threeLines, position);
    const [, y, , h] = ctx.rects()[0].args as number[];
    expect(h).toBeCloseTo(218.16, 9);
    expect(y).toBeCloseTo(top, 9);
    const middles = ctx.texts().map((t) => t.args[2] as number);
    expect(middles).toHaveLength(3);
    middles.forEach((m, i) => expect(m).toBeCloseTo(y + 15 + 62.72 / 2 + i * 62.72, 9));
  });

  it("starts a bar taller than the picture at the top and lets it run past the bottom", () => {
    const ctx = new RecordingContext(10); // wrap width 90: two 6-letter words need two lines
    drawCaptionBar(asContext(ctx), 100, 50, "aaaaaa bbbbbb", 50);
    const [x, y, w, h] = ctx.rects()[0].args as number[];
    expect([x, y, w]).toEqual([0, 0, 100]);
    expect(h).toBeCloseTo(75.44, 9);
    expect(ctx.texts().map((t) => t.args[0])).toEqual(["aaaaaa", "bbbbbb"]);
  });

  it.each([[""], ["    "], ["\t\n"], ["\u00a0\u2003\u3000"]])(
    "draws nothing for the blank text %j",
    (text) => {
      const ctx = new RecordingContext();
      drawCaptionBar(asContext(ctx), 1080, 1920, text, 50);
      expect(ctx.calls).toEqual([]);
    },
  );

  it("keeps the first three of four lines and sizes the bar for three", () => {
    const ctx = new RecordingContext(20);
    drawCaptionBar(asContext(ctx), 1080, 1920, `${threeLines} ${word("d")}`, 50);
    expect(ctx.texts().map((t) => t.args[0])).toEqual([word("a"), word("b"), word("c")]);
    expect((ctx.rects()[0].args as number[])[3]).toBeCloseTo(218.16, 9);
  });

  it("draws a word wider than the wrap width alone, centred and unbroken", () => {
    const ctx = new RecordingContext(20);
    const wide = "w".repeat(60); // 1200 px on a 1080 px canvas
    drawCaptionBar(asContext(ctx), 1080, 1920, `hi ${wide} yo`, 50);
    expect(ctx.texts().map((t) => [t.args[0], t.args[1]])).toEqual([
      ["hi", 540],
      [wide, 540],
      ["yo", 540],
    ]);
  });

  it("keeps leading spaces out of the drawn line but not out of the decision to draw", () => {
    const ctx = new RecordingContext(20);
    drawCaptionBar(asContext(ctx), 1080, 1920, "   x", 50);
    expect(ctx.texts().map((t) => t.args[0])).toEqual(["x"]);
  });
});

describe("drawCaptionBars", () => {
  it("paints every non-blank caption in list order, a later bar over an earlier one", () => {
    const ctx = new RecordingContext(20);
    drawCaptionBars(asContext(ctx), 1080, 1920, [
      { text: "first", position: 30 },
      { text: "  ", position: 40 },
      { text: "second", position: 30 },
      { text: "", position: 60 },
      { text: "third", position: 80 },
    ]);
    expect(ctx.calls.map((c) => (c.op === "fillText" ? c.args[0] : c.op))).toEqual([
      "fillRect",
      "first",
      "fillRect",
      "second",
      "fillRect",
      "third",
    ]);
    // Same position, same geometry: the second bar lies exactly over the first.
    expect(ctx.rects()[1].args).toEqual(ctx.rects()[0].args);
  });
});

describe("drawCaptionLayer", () => {
  /** A context whose every line's ink reaches `ascent` above and `descent` below its middle. */
  class InkContext extends RecordingContext {
    constructor(
      private readonly ascent: number,
      private readonly descent: number,
    ) {
      super(20);
    }
    measureText(text: string): TextMetrics {
      return {
        ...super.measureText(text),
        actualBoundingBoxAscent: this.ascent,
        actualBoundingBoxDescent: this.descent,
      } as TextMetrics;
    }
  }
  const at = (position: number, text = "night one") => ({ text, position });

  // On the 1080 × 1920 layer a one-line bar is 92.72 high and half a line is 31.36.
  it.each([
    ["one bar and half a line around it", [at(50)], 30, 10, { top: 882, bottom: 1039 }],
    ["ink reaching far above its bar", [at(50)], 200, 10, { top: 729, bottom: 1039 }],
    ["ink reaching far below its bar", [at(50)], 30, 150, { top: 882, bottom: 1142 }],
    ["two bars and what lies between", [at(80), at(20)], 30, 10, { top: 306, bottom: 1615 }],
    ["a bar at the top edge", [at(0)], 30, 10, { top: 0, bottom: 125 }],
    ["a bar at the bottom edge", [at(100)], 30, 10, { top: 1795, bottom: 1920 }],
    ["blank captions only", [at(50, " "), at(30, "")], 30, 10, { top: 0, bottom: 0 }],
  ])("paints %s clipped to the rows it returns", (_name, captions, ascent, descent, rows) => {
    const ctx = new InkContext(ascent, descent);
    expect(drawCaptionLayer(asContext(ctx), 1080, 1920, captions)).toEqual(rows);
    const painted = ctx.calls.filter((c) => c.op === "fillRect" || c.op === "fillText");
    if (rows.bottom === 0) {
      expect(ctx.calls).toEqual([]);
      return;
    }
    // Every bar and line as drawCaptionBars paints them, and all of it inside the clip.
    const plain = new RecordingContext(20);
    drawCaptionBars(asContext(plain), 1080, 1920, captions);
    const opsAndArgs = (calls: typeof painted) => calls.map((c) => [c.op, c.args]);
    expect(opsAndArgs(painted)).toEqual(opsAndArgs(plain.calls));
    expect(ctx.calls.map((c) => c.op)).toEqual([
      "save",
      "clip",
      ...painted.map((c) => c.op),
      "restore",
    ]);
    expect(ctx.calls[1].args).toEqual([0, rows.top, 1080, rows.bottom - rows.top]);
    for (const bar of ctx.rects()) {
      const [, y, , h] = bar.args as number[];
      expect(y).toBeGreaterThanOrEqual(rows.top);
      expect(y + h).toBeLessThanOrEqual(rows.bottom);
    }
  });
});

describe("layoutCaption: what the export loses", () => {
  // 10 px a character on a 100 px canvas: lines wrap at 90 px, nine characters.
  it.each([
    ["three lines", "aaaaaa bbbbbb cccccc", false, false],
    ["a fourth line dropped", "aaaaaa bbbbbb cccccc dddddd", true, false],
    ["a word inside the margins", "xxxxxxxxxx", false, false],
    ["a word past both edges", "xxxxxxxxxxx", false, true],
    ["a long word on a dropped line only", "aaaaaa bbbbbb cccccc xxxxxxxxxxxxx", true, false],
  ])("%s", (_name, text, linesDropped, lineTooWide) => {
    const layout = layoutCaption(asContext(new RecordingContext(10)), 100, 400, text, 50);
    expect([layout?.linesDropped, layout?.lineTooWide]).toEqual([linesDropped, lineTooWide]);
  });

  it("has no layout for a blank caption", () => {
    expect(layoutCaption(asContext(new RecordingContext(10)), 100, 400, " \t ", 50)).toBeNull();
  });

  // A left or right aligned line starts 5 px in from its edge: it is cut past 95 px, a centred
  // one only past the canvas's 100.
  it.each([
    ["center", "x".repeat(10), false],
    ["left", "x".repeat(10), true],
    ["right", "x".repeat(10), true],
    ["left", "x".repeat(9), false],
  ] as const)("a %s aligned word of %s is cut: %s", (align, text, lineTooWide) => {
    const style = { ...STANDARD_STYLE, align, size: 100 };
    const layout = layoutCaption(asContext(new RecordingContext(10)), 100, 400, text, 50, style);
    expect(layout?.lineTooWide).toBe(lineTooWide);
  });
});
