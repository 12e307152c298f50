// Caption bars: their geometry and their painting onto a canvas. One drawing serves the export
// (at the picture's own size, or the layer's), the video's caption layer and the live preview,
// which paints the same bars scaled to its size, so what the preview shows is what the file gets.
// A caption's style changes its text's size, weight, family, colour and alignment, its bar's
// colour and opacity, and adds an outline or a shadow; without one it has the standard look.

import type { Overlay } from "./model";
import { STANDARD_STYLE, cssFamily, rgbaOf, type CaptionStyle } from "./caption_style";

/** The slice of a 2D canvas context that caption drawing needs. */
export type CaptionContext = Pick<
  CanvasRenderingContext2D,
  | "font"
  | "fillStyle"
  | "textAlign"
  | "textBaseline"
  | "fillRect"
  | "fillText"
  | "measureText"
  | "strokeStyle"
  | "lineWidth"
  | "lineJoin"
  | "strokeText"
  | "shadowColor"
  | "shadowBlur"
  | "shadowOffsetX"
  | "shadowOffsetY"
  | "save"
  | "restore"
> &
  Partial<Pick<CanvasRenderingContext2D, "getTransform">>;

// The colour emoji face comes last: the caption faces have no emoji, and without it the engine
// may take a face that draws them as empty boxes or in black and white.
const FONT_FAMILIES = '"Helvetica Neue", Helvetica, Arial, sans-serif, "Noto Color Emoji"';
const MAX_LINES = 3;
/** Left and right aligned lines start and end this far in from the edge (the wrap's margin). */
const SIDE_MARGIN = 0.05;
// A shadow below and to the right of the text, softened, in proportion to the text's size.
const SHADOW_COLOUR = "rgba(0, 0, 0, 0.8)";
const SHADOW_OFFSET = 0.06;
const SHADOW_BLUR = 0.15;
// A blur reaches about three of its standard deviations (half the blur each) from the shape.
const SHADOW_REACH = 1.5;

// Math.round already rounds halves towards +infinity (−13.5 → −13), which is the rounding the
// bar geometry is defined with; the alias keeps that choice visible.
const roundHalfUp = Math.round;

export interface CaptionMetrics {
  fontSize: number;
  lineHeight: number;
  padding: number;
  wrapWidth: number;
  font: string;
  /** How far the outline reaches out from the glyphs; 0 without one. */
  outlineWidth: number;
  /** How far the shadow reaches below or beside the glyphs; 0 without one. */
  shadowReach: number;
}

/**
 * Text size, line height, vertical padding and wrap width for a canvas `width` pixels wide, in
 * the caption's style. The standard size is 4.5 % of the width (24 px at least); a style scales
 * it.
 */
export function captionMetrics(
  width: number,
  style: CaptionStyle = STANDARD_STYLE,
): CaptionMetrics {
  const standard = Math.max(24, roundHalfUp(width * 0.045));
  const fontSize =
    style.size === 100 ? standard : Math.max(1, roundHalfUp((standard * style.size) / 100));
  const families = style.font === "" ? FONT_FAMILIES : `${cssFamily(style.font)}, ${FONT_FAMILIES}`;
  return {
    fontSize,
    lineHeight: fontSize * 1.28,
    padding: roundHalfUp(fontSize * 0.3),
    wrapWidth: width * 0.9,
    font: `${style.bold ? 700 : 400} ${fontSize}px ${families}`,
    outlineWidth: (style.outline / 100) * fontSize,
    shadowReach: style.shadow ? fontSize * (SHADOW_OFFSET + SHADOW_BLUR * SHADOW_REACH) : 0,
  };
}

/**
 * Greedy word wrap at single spaces, in the context's current font. A word wider than
 * `maxWidth` keeps a line of its own rather than being broken, and only the first three lines
 * survive: the bar must stay a bar, not a paragraph.
 */
export function wrapCaptionLines(
  context: CaptionContext,
  text: string,
  maxWidth: number,
): string[] {
  return wrapAllLines(context, text, maxWidth).slice(0, MAX_LINES);
}

/** The wrap before the line limit, so that what the limit drops can be told. */
function wrapAllLines(context: CaptionContext, text: string, maxWidth: number): string[] {
  const lines: string[] = [];
  let current = "";
  for (const word of text.split(" ")) {
    const candidate = current === "" ? word : `${current} ${word}`;
    if (context.measureText(candidate).width <= maxWidth) {
      current = candidate;
    } else {
      if (current !== "") lines.push(current);
      current = word;
    }
  }
  if (current !== "") lines.push(current);
  return lines;
}

export interface CaptionLayout {
  /** The lines drawn: at most three. */
  lines: string[];
  top: number;
  barHeight: number;
  lineHeight: number;
  /** The middle of the first line; the others follow `lineHeight` apart. */
  firstMiddle: number;
  /** The text needed more lines than the bar holds: the rest is not drawn. */
  linesDropped: boolean;
  /** A drawn line is wider than the canvas: its ends are cut off. */
  lineTooWide: boolean;
  /** Where the lines are anchored across, and to which of their sides. */
  textX: number;
  textAlign: CanvasTextAlign;
  metrics: CaptionMetrics;
}

/** Where a line is anchored on a `width` wide canvas, and how far it may reach before it is cut. */
function anchorOf(style: CaptionStyle, width: number) {
  switch (style.align) {
    case "left":
      return {
        textX: width * SIDE_MARGIN,
        textAlign: "left" as const,
        room: width * (1 - SIDE_MARGIN),
      };
    case "right":
      return {
        textX: width * (1 - SIDE_MARGIN),
        textAlign: "right" as const,
        room: width * (1 - SIDE_MARGIN),
      };
    default:
      return { textX: width / 2, textAlign: "center" as const, room: width };
  }
}

/** Where one caption's bar and lines go; sets the context's font. Null for a blank caption. */
export function layoutCaption(
  context: CaptionContext,
  width: number,
  height: number,
  text: string,
  position: number,
  style: CaptionStyle = STANDARD_STYLE,
): CaptionLayout | null {
  // A bar of nothing but white space would be an empty dark stripe on the exported picture.
  if (text.trim() === "") return null;

  const metrics = captionMetrics(width, style);
  const { lineHeight, padding, wrapWidth, font } = metrics;
  context.font = font;
  const wrapped = wrapAllLines(context, text, wrapWidth);
  const lines = wrapped.slice(0, MAX_LINES);
  // Only a word alone on its line can be wider than the wrap width; drawn without a limit from
  // its anchor, it loses its ends once it reaches past the canvas's edge.
  const { textX, textAlign, room } = anchorOf(style, width);
  const lineTooWide = lines.some((line) => context.measureText(line).width > room);
  const barHeight = lines.length * lineHeight + 2 * padding;

  // Centre the bar on its position, then keep it inside the canvas. The bottom bound is applied
  // first so that a bar taller than the whole canvas still starts at the top edge.
  const wantedTop = roundHalfUp((position / 100) * height - barHeight / 2);
  const top = Math.max(0, Math.min(height - barHeight, wantedTop));
  const firstMiddle = top + barHeight / 2 - ((lines.length - 1) * lineHeight) / 2;
  return {
    lines,
    top,
    barHeight,
    lineHeight,
    firstMiddle,
    linesDropped: wrapped.length > MAX_LINES,
    lineTooWide,
    textX,
    textAlign,
    metrics,
  };
}

/** Paints one caption bar across the full width of a `width` × `height` canvas. */
export function drawCaptionBar(
  context: CaptionContext,
  width: number,
  height: number,
  text: string,
  position: number,
  style: CaptionStyle = STANDARD_STYLE,
): void {
  const layout = layoutCaption(context, width, height, text, position, style);
  if (!layout) return;
  const { lines, top, barHeight, lineHeight, firstMiddle, textX, textAlign } = layout;

  if (style.barOpacity > 0) {
    context.fillStyle = rgbaOf(style.barColour, style.barOpacity);
    context.fillRect(0, top, width, barHeight);
  }

  context.fillStyle = style.textColour;
  context.textAlign = textAlign;
  context.textBaseline = "middle";
  const middleOf = (i: number) => firstMiddle + i * lineHeight;
  if (style.outline === 0 && !style.shadow) {
    lines.forEach((line, i) => context.fillText(line, textX, middleOf(i)));
    return;
  }
  drawDecoratedLines(context, lines, textX, middleOf, style, layout.metrics);
}

/**
 * Lines with an outline, a shadow or both. The outline is a stroke twice its width, centred on
 * the glyphs' edges, under the fill, so that it reaches out by its width and never into the
 * letters. The shadow is cast once per line, by the outline when there is one, else by the text.
 */
function drawDecoratedLines(
  context: CaptionContext,
  lines: readonly string[],
  x: number,
  middleOf: (i: number) => number,
  style: CaptionStyle,
  { fontSize, outlineWidth }: CaptionMetrics,
): void {
  // A shadow's offset and blur are in the canvas's pixels, not in the drawing's units: the
  // preview draws through a scale, and its shadow must shrink with the rest.
  const transform = context.getTransform?.();
  const sx = transform ? Math.hypot(transform.a, transform.b) : 1;
  const sy = transform ? Math.hypot(transform.c, transform.d) : 1;
  const castShadow = () => {
    context.shadowColor = SHADOW_COLOUR;
    context.shadowOffsetX = fontSize * SHADOW_OFFSET * sx;
    context.shadowOffsetY = fontSize * SHADOW_OFFSET * sy;
    context.shadowBlur = fontSize * SHADOW_BLUR * ((sx + sy) / 2);
  };
  const noShadow = () => {
    context.shadowColor = "rgba(0, 0, 0, 0)";
    context.shadowOffsetX = 0;
    context.shadowOffsetY = 0;
    context.shadowBlur = 0;
  };
  context.save();
  context.lineJoin = "round";
  context.strokeStyle = style.outlineColour;
  context.lineWidth = 2 * outlineWidth;
  lines.forEach((line, i) => {
    const y = middleOf(i);
    if (style.shadow) castShadow();
    if (outlineWidth > 0) {
      context.strokeText(line, x, y);
      noShadow();
    }
    context.fillText(line, x, y);
    noShadow();
  });
  context.restore();
}

/** Paints every caption in list order, so later captions lie over earlier ones. */
export function drawCaptionBars(
  context: CaptionContext,
  width: number,
  height: number,
  captions: readonly Overlay[],
): void {
  for (const caption of captions) {
    drawCaptionBar(context, width, height, caption.text, caption.position, caption.style);
  }
}

/** What a caption layer is painted with: the bars' context and a clip. */
export type LayerContext = CaptionContext &
  Pick<CanvasRenderingContext2D, "beginPath" | "rect" | "clip">;

/** Rows `top` to `bottom` (not included). */
export interface PaintedRows {
  readonly top: number;
  readonly bottom: number;
}

/**
 * Paints every caption on a transparent canvas (a caption layer) and returns the rows that
 * hold them: every bar with its lines' ink (as the context measures it, with the reach of an
 * outline and a shadow) and half a line more on each side. Painting is clipped to those rows, so every pixel outside them stays
 * transparent for certain, and whoever reads the layer back may skip them. No caption to
 * paint: no rows.
 */
export function drawCaptionLayer(
  context: LayerContext,
  width: number,
  height: number,
  captions: readonly Overlay[],
): PaintedRows {
  let top = Infinity;
  let bottom = -Infinity;
  for (const caption of captions) {
    const style = caption.style ?? STANDARD_STYLE;
    const layout = layoutCaption(context, width, height, caption.text, caption.position, style);
    if (!layout) continue;
    const { lines, lineHeight, firstMiddle } = layout;
    const reach = layout.metrics.outlineWidth + layout.metrics.shadowReach;
    let inkTop = layout.top;
    let inkBottom = layout.top + layout.barHeight;
    context.textAlign = layout.textAlign;
    context.textBaseline = "middle";
    lines.forEach((line, i) => {
      const metrics = context.measureText(line);
      const middle = firstMiddle + i * lineHeight;
      inkTop = Math.min(inkTop, middle - (metrics.actualBoundingBoxAscent || 0) - reach);
      inkBottom = Math.max(inkBottom, middle + (metrics.actualBoundingBoxDescent || 0) + reach);
    });
    top = Math.min(top, inkTop - lineHeight / 2);
    bottom = Math.max(bottom, inkBottom + lineHeight / 2);
  }
  if (!(top < bottom)) return { top: 0, bottom: 0 };
  const rows = {
    top: Math.max(0, Math.floor(top)),
    bottom: Math.min(height, Math.ceil(bottom)),
  };
  context.save();
  context.beginPath();
  context.rect(0, rows.top, width, rows.bottom - rows.top);
  context.clip();
  drawCaptionBars(context, width, height, captions);
  context.restore();
  return rows;
}
