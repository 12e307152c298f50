// Video export: the host burns the caption layer into the chosen video. The page's part is to
// tell the host which video is chosen, and, when the host's menu item asks for it, to draw the
// caption layer with the same caption drawing as the PNG export, at the video's natural size,
// on a transparent canvas, and hand its painted rows over as the canvas reads them back (see
// caption_layer.ts) with the path the save dialog returned.

import {
  exportVideo as hostExportVideo,
  saveDialog,
  setVideoSource,
  type VideoSource,
} from "./bridge";
import { captionLayerBytes, timedLayerBytes } from "./caption_layer";
import { captionSpanSets, isTimed } from "./caption_times";
import { drawCaptionLayer } from "./captions";
import type { EditorHandle, MediaSelection } from "./editor";
import { browserPlatform, READ_BACK, type ExportPlatform } from "./export";
import { mediaReferenceOf } from "./project";
import { mark, startTimeline } from "./timeline";

/** The event the host dispatches on `window` when the user chooses the menu item. */
export const EXPORT_VIDEO_EVENT = "quorvex-export-video";

/** What the host needs to find the chosen video: its path when picked, its name and size when dropped. */
export function videoSourceOf(media: MediaSelection | null): VideoSource | null {
  return media?.kind === "video" ? mediaReferenceOf(media) : null;
}

/** Tells the host about every new selection, so its menu item follows the chosen media. */
export function reportingMediaChanges(editor: EditorHandle): EditorHandle {
  return {
    ...editor,
    replaceMedia(selection) {
      editor.replaceMedia(selection);
      void setVideoSource(videoSourceOf(selection)).catch(() => {
        // The host refused the source: its menu item stays off; nothing to show.
      });
    },
  };
}

/** "<name without its extension>-captioned.mp4" */
export function videoExportName(sourceName: string): string {
  const dot = sourceName.lastIndexOf(".");
  const stem = dot > 0 ? sourceName.slice(0, dot) : sourceName;
  return `${stem}-captioned.mp4`;
}

export interface VideoSize {
  width: number;
  height: number;
}

/** The natural size of the video the preview shows, as the player reports it (turned upright). */
export function naturalVideoSize(url: string): Promise<VideoSize> {
  const shown = document.querySelector<HTMLVideoElement>("video.preview-media");
  if (shown && shown.videoWidth > 0 && shown.videoHeight > 0) {
    return Promise.resolve({ width: shown.videoWidth, height: shown.videoHeight });
  }
  return new Promise((resolve, reject) => {
    const video = document.createElement("video");
    video.preload = "metadata";
    video.muted = true;
    video.onloadedmetadata = () => resolve({ width: video.videoWidth, height: video.videoHeight });
    video.onerror = () => reject(new Error(`could not load ${url}`));
    video.src = url;
  });
}

// The export under way, from the menu's press until the file is in place or the way ends.
let running: Promise<void> | null = null;

/**
 * Draws the caption layer for the chosen video and asks the host to export the video with it.
 * Every way out other than success is silent here: the host shows its own error message.
 * One export at a time: asked again while one is under way (a second press of the menu's keys
 * while the first still prepares its layer or waits in the save dialog), it starts nothing and
 * answers when the running one ends.
 */
export function exportVideo(
  editor: EditorHandle,
  platform: Pick<ExportPlatform, "createCanvas"> = browserPlatform,
  videoSize: (url: string) => Promise<VideoSize> = naturalVideoSize,
): Promise<void> {
  if (running) return running;
  const current = exportOnce(editor, platform, videoSize).finally(() => {
    running = null;
  });
  running = current;
  return current;
}

async function exportOnce(
  editor: EditorHandle,
  platform: Pick<ExportPlatform, "createCanvas">,
  videoSize: (url: string) => Promise<VideoSize>,
): Promise<void> {
  // Capture first: edits made while the export waits must not reach the layer.
  const { overlays, media } = editor.current();
  if (media?.kind !== "video") return;
  startTimeline("video-export:start");
  try {
    const { width, height } = await videoSize(media.previewUrl);
    if (!(width > 0 && height > 0)) return;
    const canvas = platform.createCanvas();
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d", READ_BACK);
    if (!context) return;
    let layer: Uint8Array<ArrayBuffer>;
    if (overlays.some(isTimed)) {
      // One layer for each set of captions that show together, and when each set shows.
      const stretches = captionSpanSets(overlays);
      layer = stretches.length
        ? await timedLayerBytes(context, width, height, stretches, ({ key }) => {
            const set = stretches.find((stretch) => stretch.key === key)!;
            return drawCaptionLayer(context, width, height, set.overlays);
          })
        : await captionLayerBytes(context, width, height, { top: 0, bottom: 0 });
      mark("video-export:drawn");
    } else {
      const painted = drawCaptionLayer(context, width, height, overlays);
      mark("video-export:drawn");
      layer = await captionLayerBytes(context, width, height, painted);
    }
    mark("video-export:layer");

    const path = await saveDialog({
      defaultPath: videoExportName(media.name),
      filters: [{ name: "MP4 Video", extensions: ["mp4"] }],
    });
    if (typeof path !== "string") return; // cancelled

    await hostExportVideo(path, layer);
    editor.showExportToast(path);
  } catch {
    // Cancelled, refused or failed: the host has said what went wrong, if anything did.
  }
}
