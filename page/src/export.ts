// PNG export: draw the chosen picture (or an empty portrait layer) with every caption bar on an
// off-screen canvas, encode it, ask where to save it, and have the host write the bytes.
//
// The order is deliberate: drawing and encoding happen before the save dialog opens, so a
// cancelled dialog costs no file, and nothing is written before a path has been chosen.

import { saveDialog, writeFile } from "./bridge";
import { drawCaptionBars, drawCaptionLayer, type LayerContext } from "./captions";
import type { EditorHandle } from "./editor";
import { encodeCanvasPng, type RowRange } from "./png_encoder";
import { mark, startTimeline } from "./timeline";

/** Size of the caption-only layer made for a video or when no media is chosen. */
export const LAYER_WIDTH = 1080;
export const LAYER_HEIGHT = 1920;

export type ExportContext = LayerContext &
  Pick<CanvasRenderingContext2D, "drawImage" | "getImageData">;

/** The slice of an off-screen canvas that the export uses. */
export interface ExportCanvas {
  width: number;
  height: number;
  getContext(kind: "2d", settings?: CanvasRenderingContext2DSettings): ExportContext | null;
}

export interface LoadedImage {
  readonly naturalWidth: number;
  readonly naturalHeight: number;
}

/** Browser facilities the export depends on; replaceable so the flow can be tested alone. */
export interface ExportPlatform {
  createCanvas(): ExportCanvas;
  loadImage(url: string): Promise<CanvasImageSource & LoadedImage>;
  /** The canvas as PNG bytes; rejects when it yields no image. `painted`: every pixel
   * outside those rows is transparent black. */
  encodePng(canvas: ExportCanvas, painted?: RowRange): Promise<Uint8Array>;
  now(): number;
}

async function loadImage(url: string): Promise<HTMLImageElement> {
  const image = new Image();
  // A picked picture comes from the host's media scheme, another origin than the page's.
  // Loading it in CORS mode (the host answers with the page origin allowed) keeps the canvas
  // readable; without it the encoding below would be refused.
  image.crossOrigin = "anonymous";
  image.src = url;
  // Decoded off the page's thread; drawn undecoded, a phone photo's decoding would stop the
  // page for a good part of a second. Rejects when the picture cannot be loaded or decoded.
  await image.decode();
  return image;
}

export const browserPlatform: ExportPlatform = {
  createCanvas: () => document.createElement("canvas") as ExportCanvas,
  loadImage,
  encodePng: (canvas, painted) => encodeCanvasPng(canvas as HTMLCanvasElement, painted),
  now: () => Date.now(),
};

// The encoder reads every pixel back: keep them in memory rather than on a graphics card.
export const READ_BACK: CanvasRenderingContext2DSettings = { willReadFrequently: true };

/** Rows of a picture drawn at a time: about 4 MB of pixels. */
const DRAW_BAND_BYTES = 4 << 20;

/**
 * Draws the picture at (0, 0), unscaled, one band of rows at a time, and lets the page's other
 * work run between two bands. The engine draws lazily, all at the next read; reading one
 * pixel of each band makes it draw that band now, so no single step holds up the page long.
 */
async function drawInBands(
  context: ExportContext,
  image: CanvasImageSource,
  width: number,
  height: number,
): Promise<void> {
  const rows = Math.max(1, Math.floor(DRAW_BAND_BYTES / (width * 4)));
  const times: number[] = [];
  for (let y = 0; y < height; y += rows) {
    if (y > 0) await new Promise((resolve) => setTimeout(resolve, 0));
    const h = Math.min(rows, height - y);
    const t0 = performance.now();
    context.drawImage(image, 0, y, width, h, 0, y, width, h);
    context.getImageData(0, y, 1, 1);
    times.push(Math.round(performance.now() - t0));
  }
  mark("export:picture-drawn", { bands: times });
}

/** "quor-overlay-<ms since the epoch>.png", proposed to the save dialog. */
export function defaultExportName(nowMs: number): string {
  return `quor-overlay-${Math.trunc(nowMs)}.png`;
}

/**
 * Runs one export from the editor's captions and media as they stand at the call. Any way out
 * other than success is silent; `exporting` is cleared last in every case.
 */
export async function exportPng(
  editor: EditorHandle,
  platform: ExportPlatform = browserPlatform,
): Promise<void> {
  // Capture first: edits made while the export waits must not reach the image.
  const { overlays, media } = editor.current();
  editor.setExporting(true);
  startTimeline("export:start");
  try {
    const canvas = platform.createCanvas();
    let context: ExportContext | null;
    let painted: RowRange | undefined;
    if (media?.kind === "image") {
      const image = await platform.loadImage(media.previewUrl);
      mark("export:decoded");
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      context = canvas.getContext("2d", READ_BACK);
      if (!context) return;
      await drawInBands(context, image, canvas.width, canvas.height);
      drawCaptionBars(context, canvas.width, canvas.height, overlays);
    } else {
      // A video is never drawn: the export is a transparent layer to put over it elsewhere.
      // Only the rows of its bars need reading back.
      canvas.width = LAYER_WIDTH;
      canvas.height = LAYER_HEIGHT;
      context = canvas.getContext("2d", READ_BACK);
      if (!context) return;
      painted = drawCaptionLayer(context, canvas.width, canvas.height, overlays);
    }
    mark("export:drawn");

    // A canvas without pixels (a picture with no natural size) encodes to nothing: a rejection.
    const bytes = await platform.encodePng(canvas, painted);
    mark("export:encoded");

    const path = await saveDialog({
      defaultPath: defaultExportName(platform.now()),
      filters: [{ name: "PNG Image", extensions: ["png"] }],
    });
    if (typeof path !== "string") return; // cancelled

    await writeFile(path, bytes);
    editor.showExportToast(path);
  } catch {
    // Load, encoding, dialog or write refused: the export ends quietly, no file, no notice.
  } finally {
    editor.setExporting(false);
  }
}
