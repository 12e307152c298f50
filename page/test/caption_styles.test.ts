// The caption drawing in each style, on a real canvas (Skia, through @napi-rs/canvas), against a
// reference the test paints itself with plain canvas calls from the look's own numbers: the
// same engine paints both, so they must agree to the last pixel.

import { createCanvas, type SKRSContext2D } from "@napi-rs/canvas";
import { describe, expect, it } from "vitest";
import { drawCaptionBar, drawCaptionBars, drawCaptionLayer } from "../src/captions";
import { PRESETS, STANDARD_STYLE, withPreset, type CaptionStyle } from "../src/caption_style";

const W = 600;
const H = 400;
const TEXT = "night one";
const FAMILIES = '"Helvetica Neue", Helvetica, Arial, sans-serif, "Noto Color Emoji"';

type Context = SKRSContext2D;
const asCaption = (c: Context) => c as unknown as CanvasRenderingContext2D;

function paint(draw: (context: Context) => void, width = W, height = H): Uint8ClampedArray {
  const canvas = createCanvas(width, height);
  const context = canvas.getContext("2d");
  draw(context);
  return context.getImageData(0, 0, width, height).data;
}

/** How many pixels differ, and the first one that does. */
function difference(a: Uint8ClampedArray, b: Uint8ClampedArray, width = W) {
  let count = 0;
  let first: number[] | null = null;
  for (let i = 0; i < a.length; i += 4) {
    if (a[i] === b[i] && a[i + 1] === b[i + 1] && a[i + 2] === b[i + 2] && a[i + 3] === b[i + 3])
      continue;
    count++;
    first ??= [(i / 4) % width, Math.floor(i / 4 / width)];
  }
  return { count, first };
}

const style = (changes: Partial<CaptionStyle>): CaptionStyle => ({ ...STANDARD_STYLE, ...changes });
const preset = (name: string) =>
  withPreset(
    undefined,
    PRESETS.find((p) => p.name === name)!,
  );

interface Line {
  font: string;
  colour: string;
  align: CanvasTextAlign;
  x: number;
  y: number;
  outline?: { colour: string; width: number };
  shadow?: { offset: number; blur: number };
}

/** The reference: a bar, if any, then the line with its outline and shadow. */
function reference(bar: { colour: string; top: number; height: number } | null, line: Line) {
  // `shadowScale`: the canvas's pixels per unit of the drawing, which a shadow is measured in.
  return (c: Context, shadowScale = 1) => {
    if (bar) {
      c.fillStyle = bar.colour;
      c.fillRect(0, bar.top, W, bar.height);
    }
    c.font = line.font;
    c.fillStyle = line.colour;
    c.textAlign = line.align;
    c.textBaseline = "middle";
    if (line.shadow) {
      c.shadowColor = "rgba(0, 0, 0, 0.8)";
      c.shadowOffsetX = line.shadow.offset * shadowScale;
      c.shadowOffsetY = line.shadow.offset * shadowScale;
      c.shadowBlur = line.shadow.blur * shadowScale;
    }
    if (line.outline) {
      c.lineJoin = "round";
      c.strokeStyle = line.outline.colour;
      c.lineWidth = line.outline.width;
      c.strokeText(TEXT, line.x, line.y);
      c.shadowColor = "rgba(0, 0, 0, 0)";
      c.shadowOffsetX = c.shadowOffsetY = c.shadowBlur = 0;
    }
    c.fillText(TEXT, line.x, line.y);
  };
}

// At 600 px the standard text is 27 px (4.5 %): line height 34.56, padding 8, so a one-line bar
// is 50.56 high, its top at 200 − 25.28 rounded (175), its line's middle at 200.28. At 200 %:
// 54 px, padding 16, bar 101.12 from 149, middle 199.56. At 50 %: 13.5 rounds to 14 px, padding
// 4, bar 25.92 from 187, middle 199.96.
const STANDARD_BAR = { colour: "rgba(0, 0, 0, 0.42)", top: 175, height: 50.56 };
const plain = (weight: number, size: number) => `${weight} ${size}px ${FAMILIES}`;

const cases: [string, CaptionStyle, ReturnType<typeof reference>][] = [
  [
    "the standard look",
    STANDARD_STYLE,
    reference(STANDARD_BAR, {
      font: plain(400, 27),
      colour: "#ffffff",
      align: "center",
      x: 300,
      y: 200.28,
    }),
  ],
  [
    "Outlined: no bar, bold white text, a black outline of 12 % of the text's size",
    preset("Outlined"),
    reference(null, {
      font: plain(700, 27),
      colour: "#ffffff",
      align: "center",
      x: 300,
      y: 200.28,
      outline: { colour: "#000000", width: 2 * 3.24 },
    }),
  ],
  [
    "Yellow shadow: no bar, bold yellow text with a soft shadow",
    preset("Yellow shadow"),
    reference(null, {
      font: plain(700, 27),
      colour: "#ffd60a",
      align: "center",
      x: 300,
      y: 200.28,
      shadow: { offset: 27 * 0.06, blur: 27 * 0.15 },
    }),
  ],
  [
    "Solid bar: an opaque coloured bar",
    preset("Solid bar"),
    reference(
      { ...STANDARD_BAR, colour: "rgba(228, 64, 95, 1)" },
      { font: plain(700, 27), colour: "#ffffff", align: "center", x: 300, y: 200.28 },
    ),
  ],
  [
    "Black on white",
    preset("Black on white"),
    reference(
      { ...STANDARD_BAR, colour: "rgba(255, 255, 255, 1)" },
      { font: plain(400, 27), colour: "#111111", align: "center", x: 300, y: 200.28 },
    ),
  ],
  [
    "twice the size, left, a chosen family, half a blue bar, a red outline and a shadow",
    style({
      size: 200,
      align: "left",
      font: "DejaVu Serif",
      textColour: "#00ff00",
      barColour: "#0000ff",
      barOpacity: 50,
      outline: 10,
      outlineColour: "#ff0000",
      shadow: true,
    }),
    reference(
      { colour: "rgba(0, 0, 255, 0.5)", top: 149, height: 101.12 },
      {
        font: `400 54px "DejaVu Serif", ${FAMILIES}`,
        colour: "#00ff00",
        align: "left",
        x: 30,
        y: 199.56,
        outline: { colour: "#ff0000", width: 2 * 5.4 },
        shadow: { offset: 54 * 0.06, blur: 54 * 0.15 },
      },
    ),
  ],
  [
    "half the size, right, bold, no bar",
    style({ size: 50, align: "right", bold: true, barOpacity: 0 }),
    reference(null, { font: plain(700, 14), colour: "#ffffff", align: "right", x: 570, y: 199.96 }),
  ],
];

describe("drawCaptionBar in a style, against plain canvas calls", () => {
  it.each(cases)("%s", (_name, look, expected) => {
    const drawn = paint((c) => drawCaptionBar(asCaption(c), W, H, TEXT, 50, look));
    const wanted = paint(expected);
    expect(difference(drawn, wanted)).toEqual({ count: 0, first: null });
    // Something was drawn at all: the comparison would pass on two empty canvases too.
    expect(drawn.some((v) => v !== 0)).toBe(true);
  });

  it("draws a caption without a style exactly as one in the standard look", () => {
    const without = paint((c) =>
      drawCaptionBars(asCaption(c), W, H, [{ text: TEXT, position: 50 }]),
    );
    const standard = paint((c) =>
      drawCaptionBars(asCaption(c), W, H, [{ text: TEXT, position: 50, style: STANDARD_STYLE }]),
    );
    expect(difference(without, standard).count).toBe(0);
  });

  it("draws every look differently from the standard one", () => {
    const standard = paint((c) => drawCaptionBar(asCaption(c), W, H, TEXT, 50));
    for (const [name, look] of cases.slice(1)) {
      const drawn = paint((c) => drawCaptionBar(asCaption(c), W, H, TEXT, 50, look));
      expect(difference(drawn, standard).count, name).toBeGreaterThan(100);
    }
  });
});

describe("the preview's scaled drawing", () => {
  // The preview draws at the export's size through a scale; a shadow's offset and blur are not
  // scaled by the canvas, so the drawing scales them itself.
  it.each(cases)(
    "%s at half size matches the reference through the same scale",
    (_n, look, expected) => {
      const half = (draw: (c: Context) => void) =>
        paint(
          (c) => {
            c.setTransform(0.5, 0, 0, 0.5, 0, 0);
            draw(c);
          },
          W / 2,
          H / 2,
        );
      const drawn = half((c) => drawCaptionBar(asCaption(c), W, H, TEXT, 50, look));
      const wanted = half((c) => expected(c, 0.5));
      expect(difference(drawn, wanted, W / 2)).toEqual({ count: 0, first: null });
    },
  );
});

describe("drawCaptionLayer in a style", () => {
  it.each([
    ["a thick outline", style({ outline: 25, barOpacity: 0, size: 300 })],
    ["a shadow", style({ shadow: true, barOpacity: 0, size: 300 })],
  ])("keeps %s inside the rows it reports", (_name, look) => {
    const canvas = createCanvas(W, H);
    const context = canvas.getContext("2d");
    const rows = drawCaptionLayer(asCaption(context) as never, W, H, [
      { text: TEXT, position: 50, style: look },
    ]);
    // The same caption unclipped: every painted pixel lies in the reported rows.
    const whole = paint((c) => drawCaptionBar(asCaption(c), W, H, TEXT, 50, look));
    let outside = 0;
    for (let i = 3; i < whole.length; i += 4) {
      const row = Math.floor(i / 4 / W);
      if (whole[i] !== 0 && (row < rows.top || row >= rows.bottom)) outside++;
    }
    expect(rows.bottom).toBeGreaterThan(rows.top);
    expect(outside).toBe(0);
  });
});
