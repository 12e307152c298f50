// PNG export: draw the chosen picture (or an empty portrait layer) with every caption bar on an
// off-screen canvas, encode it, ask where to save it, and have the host write the bytes.
//
// The order is deliberate: drawing and encoding happen before the save dialog opens, so a
// cancelled dialog costs no file, and nothing is written before a path has been chosen.

import { saveDialog, writeFile } from "./bridge";
import { drawCaptionBars, drawCaptionLayer, type LayerContext } from "./captions";
import type { EditorHandle, MediaSelection } from "./editor";
import {
  cannotOpen,
  DAMAGED_PICTURE,
  pictureProblem,
  sampleAlpha,
  whyPictureFailed,
} from "./media_check";
import { encodeCanvasPng, type RowRange } from "./png_encoder";
import { mark, startTimeline } from "./timeline";

/** Size of the caption-only layer made for a video or when no media is chosen. */
export const LAYER_WIDTH = 1080;
export const LAYER_HEIGHT = 1920;

export type ExportContext = LayerContext &
  Pick<CanvasRenderingContext2D, "drawImage" | "getImageData" | "clearRect">;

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
  /** Why a loaded picture would not export what its file holds, or null when it is whole. */
  pictureProblem?(
    image: CanvasImageSource & LoadedImage,
    media: MediaSelection,
  ): Promise<string | null>;
  /** Why a picture that did not load cannot be read. */
  whyNotLoaded?(media: MediaSelection): Promise<string>;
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
  pictureProblem: (image, media) => {
    const natural = { width: image.naturalWidth, height: image.naturalHeight };
    const alpha = sampleAlpha(image, natural.width, natural.height);
    return pictureProblem(media.previewUrl, media.size, natural, alpha);
  },
  whyNotLoaded: (media) => whyPictureFailed(media.previewUrl, media.size),
};

/** The export's own failure, with the sentence the user sees; nothing was written. */
class ExportFailure extends Error {}

const NOT_EXPORTED = "Nothing was exported.";
const NOT_ENCODED = "The picture could not be encoded as PNG.";

function reasonOf(error: unknown): string {
  if (typeof error === "string") return error;
  return error instanceof Error ? error.message : String(error);
}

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
 * Runs one export from the editor's captions and media as they stand at the call. A cancelled
 * dialog ends it quietly; any other way out without a file says why under the export button,
 * and nothing is written. `exporting` is cleared last in every case.
 */
export async function exportPng(
  editor: EditorHandle,
  platform: ExportPlatform = browserPlatform,
): Promise<void> {
  // Capture first: edits made while the export waits must not reach the image.
  const { overlays, media, refused } = editor.current();
  // The file chosen last could not be shown: a layer or the file before it would not be what
  // the user asked for.
  if (refused) {
    editor.showExportError(`${NOT_EXPORTED} ${cannotOpen(refused.name)}. ${refused.reason}`);
    return;
  }
  editor.setExporting(true);
  startTimeline("export:start");
  try {
    const canvas = platform.createCanvas();
    let context: ExportContext | null;
    let painted: RowRange | undefined;
    if (media?.kind === "image") {
      const unreadable = (reason: string) =>
        new ExportFailure(`${NOT_EXPORTED} ${cannotOpen(media.name)}. ${reason}`);
      let image: CanvasImageSource & LoadedImage;
      try {
        image = await platform.loadImage(media.previewUrl);
      } catch {
        throw unreadable((await platform.whyNotLoaded?.(media)) ?? DAMAGED_PICTURE);
      }
      // A picture the web view "loaded" may still have drawn nothing (a file cut short).
      const problem = (await platform.pictureProblem?.(image, media)) ?? null;
      if (problem !== null) throw unreadable(problem);
      mark("export:decoded");
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      context = canvas.getContext("2d", READ_BACK);
      if (!context) throw new ExportFailure(`${NOT_EXPORTED} ${NOT_ENCODED}`);
      await drawInBands(context, image, canvas.width, canvas.height);
      drawCaptionBars(context, canvas.width, canvas.height, overlays);
    } else {
      // A video is never drawn: the export is a transparent layer to put over it elsewhere.
      // Only the rows of its bars need reading back.
      canvas.width = LAYER_WIDTH;
      canvas.height = LAYER_HEIGHT;
      context = canvas.getContext("2d", READ_BACK);
      if (!context) throw new ExportFailure(`${NOT_EXPORTED} ${NOT_ENCODED}`);
      painted = drawCaptionLayer(context, canvas.width, canvas.height, overlays);
    }
    mark("export:drawn");

    // A canvas without pixels (a picture with no natural size) encodes to nothing: a rejection.
    const bytes = await platform.encodePng(canvas, painted).catch(() => {
      throw new ExportFailure(`${NOT_EXPORTED} ${NOT_ENCODED}`);
    });
    mark("export:encoded");

    const path = await saveDialog({
      defaultPath: defaultExportName(platform.now()),
      filters: [{ name: "PNG Image", extensions: ["png"] }],
    }).catch((error) => {
      throw new ExportFailure(`${NOT_EXPORTED} The save dialog failed (${reasonOf(error)}).`);
    });
    if (typeof path !== "string") return; // cancelled: the user's own choice, nothing to say

    await writeFile(path, bytes).catch((error) => {
      throw new ExportFailure(
        `${NOT_EXPORTED} The file could not be written (${reasonOf(error)}).`,
      );
    });
    editor.showExportToast(path);
  } catch (error) {
    editor.showExportError(
      error instanceof ExportFailure ? error.message : `${NOT_EXPORTED} ${reasonOf(error)}`,
    );
  } finally {
    editor.setExporting(false);
  }
}
