// The preview's caption bars: the export's own drawing, painted on a canvas over the media at
// the preview's size (the picture's natural size, the video's, or the 1080 × 1920 layer, scaled
// down), so that the preview shows the file's bars line for line. Over the canvas lie invisible
// handles, one per bar: a press selects the bar's caption, a drag moves it. They leave out the
// places where the video player has its own controls, which keep every click meant for them.
// Each bar's text stays in the tree, visually hidden, for screen readers.

import { useLayoutEffect, useRef, useState } from "preact/hooks";
import {
  drawCaptionBars,
  layoutCaption,
  type CaptionContext,
  type CaptionLayout,
} from "./captions";
import { MAX_POSITION, MIN_POSITION, type Overlay } from "./model";

/** A size in pixels. */
export interface Size {
  readonly width: number;
  readonly height: number;
}

/** A rectangle in CSS pixels of the preview, right and bottom not included. */
export interface Rect {
  readonly left: number;
  readonly top: number;
  readonly right: number;
  readonly bottom: number;
}

/**
 * Where the web view's video player draws its controls inside a `width` × `height` video: the
 * start button in the middle (a 56 px disc, until the first play), the bar along the bottom
 * (skip, play, seek, time, volume, settings: 30 px high, 6 px in from the edges) and the
 * full-screen button at the top left (48 × 30, 8 px in). Measured on WebKitGTK 2.50 with
 * either toolkit, each with a few pixels to spare.
 */
export function videoControlAreas({ width, height }: Size): Rect[] {
  const cx = width / 2;
  const cy = height / 2;
  return [
    { left: cx - 36, top: cy - 36, right: cx + 36, bottom: cy + 36 },
    { left: 0, top: height - 44, right: width, bottom: height },
    { left: 0, top: 0, right: 64, bottom: 44 },
  ];
}

/** `rect` less `hole`: up to four rectangles, none of them empty. */
export function subtractRect(rect: Rect, hole: Rect): Rect[] {
  const overlap =
    hole.left < rect.right &&
    hole.right > rect.left &&
    hole.top < rect.bottom &&
    hole.bottom > rect.top;
  if (!overlap) return [rect];
  const midTop = Math.max(rect.top, hole.top);
  const midBottom = Math.min(rect.bottom, hole.bottom);
  const pieces: Rect[] = [
    { ...rect, bottom: midTop },
    { ...rect, top: midBottom },
    { left: rect.left, top: midTop, right: Math.max(rect.left, hole.left), bottom: midBottom },
    { left: Math.min(rect.right, hole.right), top: midTop, right: rect.right, bottom: midBottom },
  ];
  return pieces.filter((p) => p.right > p.left && p.bottom > p.top);
}

/** A caption's position after the pointer moved `dy` CSS pixels over a preview `height` high. */
export function draggedPosition(start: number, dy: number, height: number): number {
  const position = Math.round(start + (dy / height) * 100);
  return Math.min(MAX_POSITION, Math.max(MIN_POSITION, position));
}

// One context measures every preview bar; measuring does not depend on what a canvas shows.
let measuring: CaptionContext | null | undefined;
function measuringContext(): CaptionContext | null {
  if (measuring === undefined) measuring = document.createElement("canvas").getContext("2d");
  return measuring;
}

/** For tests, whose documents have no canvas: the context that measures the preview's bars. */
export function setMeasuringContext(context: CaptionContext | null): void {
  measuring = context;
}

/** Each caption's bar at `size` (null for a blank caption); none while the size is unknown. */
export function captionLayouts(
  overlays: readonly Overlay[],
  size: Size | null,
): (CaptionLayout | null)[] {
  const context = measuringContext();
  if (!size || !context) return [];
  return overlays.map((o) =>
    layoutCaption(context, size.width, size.height, o.text, o.position, o.style),
  );
}

export interface PreviewBarsProps {
  overlays: readonly Overlay[];
  /** `captionLayouts` of the same captions and size. */
  layouts: readonly (CaptionLayout | null)[];
  /** The size the export draws at; null while it is not known (no bars yet). */
  size: Size | null;
  /** The bars lie over a video: its controls keep their clicks. */
  overVideo: boolean;
  onSelect(index: number): void;
  onMove(index: number, position: number): void;
}

export function PreviewBars(props: PreviewBarsProps) {
  const { overlays, layouts, size, overVideo, onSelect, onMove } = props;
  const box = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [boxSize, setBoxSize] = useState<Size | null>(null);

  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const measure = () => {
      const { width, height } = element.getBoundingClientRect();
      setBoxSize((old) =>
        old?.width === width && old?.height === height ? old : { width, height },
      );
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // The export's drawing, scaled from the export's pixels to the canvas's device pixels.
  useLayoutEffect(() => {
    const element = canvas.current;
    if (!element || !boxSize) return;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(boxSize.width * ratio));
    const height = Math.max(1, Math.round(boxSize.height * ratio));
    if (element.width !== width) element.width = width;
    if (element.height !== height) element.height = height;
    const context = element.getContext("2d");
    if (!context) return;
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.clearRect(0, 0, width, height);
    if (!size) return;
    context.setTransform(width / size.width, 0, 0, height / size.height, 0, 0);
    drawCaptionBars(context, size.width, size.height, overlays);
  }, [overlays, size, boxSize]);

  const holes = overVideo && boxSize ? videoControlAreas(boxSize) : [];

  const startDrag = (event: PointerEvent, index: number) => {
    if (event.button !== 0 || !boxSize) return;
    event.preventDefault();
    onSelect(index);
    const startY = event.clientY;
    const start = overlays[index].position;
    const height = boxSize.height;
    let last = start;
    const move = (e: PointerEvent) => {
      if (e.pointerId !== event.pointerId) return;
      const position = draggedPosition(start, e.clientY - startY, height);
      if (position === last) return;
      last = position;
      onMove(index, position);
    };
    const end = (e: PointerEvent) => {
      if (e.pointerId !== event.pointerId) return;
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
  };

  return (
    <div class="preview-bars" ref={box}>
      <canvas class="preview-bars__canvas" ref={canvas} aria-hidden="true" />
      {layouts.map((layout, index) => {
        if (!layout || !size || !boxSize) return null;
        const scale = boxSize.height / size.height;
        const top = layout.top * scale;
        const bottom = Math.min(boxSize.height, (layout.top + layout.barHeight) * scale);
        let pieces: Rect[] = [{ left: 0, top, right: boxSize.width, bottom }];
        for (const hole of holes) pieces = pieces.flatMap((piece) => subtractRect(piece, hole));
        return (
          <div
            key={index}
            class="quor-overlay-bar"
            style={{ top: `${top}px`, height: `${bottom - top}px` }}
          >
            <span class="quor-overlay-text">{overlays[index].text}</span>
            {pieces.map((piece, i) => (
              <div
                key={i}
                class="quor-overlay-grip"
                style={{
                  left: `${piece.left}px`,
                  top: `${piece.top - top}px`,
                  width: `${piece.right - piece.left}px`,
                  height: `${piece.bottom - piece.top}px`,
                }}
                onPointerDown={(event) => startDrag(event, index)}
              />
            ))}
          </div>
        );
      })}
    </div>
  );
}
