// "Import Subtitles…" and "Export Subtitles…" of the File menu: the page's side. The host's menu
// item dispatches an event; the page shows the native dialog, reads or writes the file through
// its commands, and turns cues into captions or captions into cues (subtitles.ts). Anything
// that goes wrong is said in one message in the editor, which otherwise stays as it was.

import { openDialog, readSubtitleFile, saveDialog, writeFile } from "./bridge";
import type { EditorHandle } from "./editor";
import { lastPathComponent } from "./model";
import {
  captionsFromCues,
  cuesFromCaptions,
  parseSubtitles,
  subtitleFormatOf,
  writeSubtitles,
} from "./subtitles";

export const IMPORT_SUBTITLES_EVENT = "quorvex-import-subtitles";
export const EXPORT_SUBTITLES_EVENT = "quorvex-export-subtitles";

const FILTERS = [{ name: "Subtitles", extensions: ["srt", "vtt"] }];

/** A refusal as the host words it (a string), or an error's message. */
function reason(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return "it could not be read.";
}

/** Replaces the captions with one timed caption per cue of the chosen file. */
export async function importSubtitles(editor: EditorHandle): Promise<void> {
  const chosen = await openDialog({ filters: FILTERS }).catch(() => null);
  if (typeof chosen !== "string") return; // cancelled (or refused: nothing to tell)
  const name = lastPathComponent(chosen);
  let bytes: Uint8Array;
  try {
    bytes = await readSubtitleFile(chosen);
  } catch (error) {
    editor.showMessage(`Could not import ${name}. ${reason(error)}`);
    return;
  }
  const parsed = parseSubtitles(bytes);
  if (!parsed.ok) {
    editor.showMessage(`Could not import ${name}. ${parsed.message}`);
    return;
  }
  editor.showMessage(null);
  editor.replaceCaptions(captionsFromCues(parsed.cues));
}

/** The preview video's length in milliseconds, when the player knows it. */
function previewDuration(): number | undefined {
  const video = document.querySelector<HTMLVideoElement>("video.preview-media");
  const seconds = video?.duration;
  return seconds !== undefined && Number.isFinite(seconds) && seconds > 0
    ? seconds * 1000
    : undefined;
}

/** "<name without its extension>.srt", or "captions.srt" without media. */
export function subtitleExportName(mediaName: string | undefined): string {
  if (!mediaName) return "captions.srt";
  const dot = mediaName.lastIndexOf(".");
  return `${dot > 0 ? mediaName.slice(0, dot) : mediaName}.srt`;
}

/** Writes the captions as SRT or WebVTT, as the chosen name's extension says. */
export async function exportSubtitles(
  editor: EditorHandle,
  duration: () => number | undefined = previewDuration,
): Promise<void> {
  // Captured first: edits made while the dialog is open do not reach the file.
  const { overlays, media } = editor.current();
  const cues = cuesFromCaptions(overlays, media?.kind === "video" ? duration() : undefined);
  if (cues.length === 0) {
    editor.showMessage("No caption has text to export as subtitles.");
    return;
  }
  const path = await saveDialog({
    defaultPath: subtitleExportName(media?.name),
    filters: FILTERS,
  }).catch(() => null);
  if (typeof path !== "string") return;
  try {
    await writeFile(path, new TextEncoder().encode(writeSubtitles(cues, subtitleFormatOf(path))));
  } catch (error) {
    editor.showMessage(`Could not export ${lastPathComponent(path)}. ${reason(error)}`);
    return;
  }
  editor.showMessage(null);
  editor.showExportToast(path);
}
