// Caption bars: their geometry and their painting onto a canvas. One drawing serves the export
// (at the picture's own size, or the layer's), the video's caption layer and the live preview,
// which paints the same bars scaled to its size, so what the preview shows is what the file gets.

import type { Overlay } from "./model";

/** The slice of a 2D canvas context that caption drawing needs. */
export type CaptionContext = Pick<
  CanvasRenderingContext2D,
  "font" | "fillStyle" | "textAlign" | "textBaseline" | "fillRect" | "fillText" | "measureText"
>;

const BAR_COLOUR = "rgba(0, 0, 0, 0.42)";
const TEXT_COLOUR = "#ffffff";
// The colour emoji face comes last: the caption faces have no emoji, and without it the engine
// may take a face that draws them as empty boxes or in black and white.
const FONT_FAMILIES = '"Helvetica Neue", Helvetica, Arial, sans-serif, "Noto Color Emoji"';
const MAX_LINES = 3;

// Math.round already rounds halves towards +infinity (−13.5 → −13), which is the rounding the
// bar geometry is defined with; the alias keeps that choice visible.
const roundHalfUp = Math.round;

export interface CaptionMetrics {
  fontSize: number;
  lineHeight: number;
  padding: number;
  wrapWidth: number;
  font: string;
}

/** Text size, line height, vertical padding and wrap width for a canvas `width` pixels wide. */
export function captionMetrics(width: number): CaptionMetrics {
  const fontSize = Math.max(24, roundHalfUp(width * 0.045));
  return {
    fontSize,
    lineHeight: fontSize * 1.28,
    padding: roundHalfUp(fontSize * 0.3),
    wrapWidth: width * 0.9,
    font: `400 ${fontSize}px ${FONT_FAMILIES}`,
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
}

/** Where one caption's bar and lines go; sets the context's font. Null for a blank caption. */
export function layoutCaption(
  context: CaptionContext,
  width: number,
  height: number,
  text: string,
  position: number,
): CaptionLayout | null {
  // A bar of nothing but white space would be an empty dark stripe on the exported picture.
  if (text.trim() === "") return null;

  const { lineHeight, padding, wrapWidth, font } = captionMetrics(width);
  context.font = font;
  const wrapped = wrapAllLines(context, text, wrapWidth);
  const lines = wrapped.slice(0, MAX_LINES);
  // Only a word alone on its line can be wider than the wrap width; drawn centred without a
  // limit, it loses its ends once it is wider than the canvas itself.
  const lineTooWide = lines.some((line) => context.measureText(line).width > width);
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
  };
}

/** Paints one caption bar across the full width of a `width` × `height` canvas. */
export function drawCaptionBar(
  context: CaptionContext,
  width: number,
  height: number,
  text: string,
  position: number,
): void {
  const layout = layoutCaption(context, width, height, text, position);
  if (!layout) return;
  const { lines, top, barHeight, lineHeight, firstMiddle } = layout;

  context.fillStyle = BAR_COLOUR;
  context.fillRect(0, top, width, barHeight);

  context.fillStyle = TEXT_COLOUR;
  context.textAlign = "center";
  context.textBaseline = "middle";
  lines.forEach((line, i) => context.fillText(line, width / 2, firstMiddle + i * lineHeight));
}

/** Paints every caption in list order, so later captions lie over earlier ones. */
export function drawCaptionBars(
  context: CaptionContext,
  width: number,
  height: number,
  captions: readonly Overlay[],
): void {
  for (const caption of captions) {
    drawCaptionBar(context, width, height, caption.text, caption.position);
  }
}

/** What a caption layer is painted with: the bars' context and a clip. */
export type LayerContext = CaptionContext &
  Pick<CanvasRenderingContext2D, "save" | "restore" | "beginPath" | "rect" | "clip">;

/** Rows `top` to `bottom` (not included). */
export interface PaintedRows {
  readonly top: number;
  readonly bottom: number;
}

/**
 * Paints every caption on a transparent canvas (a caption layer) and returns the rows that
 * hold them: every bar with its lines' ink (as the context measures it) and half a line more
 * on each side. Painting is clipped to those rows, so every pixel outside them stays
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
    const layout = layoutCaption(context, width, height, caption.text, caption.position);
    if (!layout) continue;
    const { lines, lineHeight, firstMiddle } = layout;
    let inkTop = layout.top;
    let inkBottom = layout.top + layout.barHeight;
    context.textAlign = "center";
    context.textBaseline = "middle";
    lines.forEach((line, i) => {
      const metrics = context.measureText(line);
      const middle = firstMiddle + i * lineHeight;
      inkTop = Math.min(inkTop, middle - (metrics.actualBoundingBoxAscent || 0));
      inkBottom = Math.max(inkBottom, middle + (metrics.actualBoundingBoxDescent || 0));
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
