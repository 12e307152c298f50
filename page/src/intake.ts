// Taking in the picture or video to caption: dropped onto the drop zone, or picked through the
// host's open dialog. A chosen file clears the old preview at once; one the editor cannot take
// is named in the drop zone with the reason, in the words the host uses for an opened file.

import { convertFileSrc, openDialog, stat } from "./bridge";
import type { EditorHandle, MediaSelection } from "./editor";
import mediaTable from "./media_extensions.json";
import { EMPTY_FILE, NOT_OPENABLE, UNREADABLE } from "./media_check";
import { lastPathComponent } from "./model";
import { isProjectPath } from "./project";

export type MediaKind = MediaSelection["kind"];

interface MediaExtension {
  readonly extension: string;
  readonly type: string;
  readonly kind: MediaKind;
}

/**
 * The one table of the media the editor takes, in the order the open dialog's filter lists
 * them. The host keeps the same list (a host test compares the two).
 */
const mediaExtensions = mediaTable as readonly MediaExtension[];

function extensionsOf(kind: MediaKind): ReadonlyMap<string, string> {
  return new Map(mediaExtensions.filter((m) => m.kind === kind).map((m) => [m.extension, m.type]));
}

/** Picture extensions the picker accepts, with their media types. */
export const imageExtensions = extensionsOf("image");

/** Video extensions the picker accepts, with their media types. */
export const videoExtensions = extensionsOf("video");

/** The open dialog's filter, in the order the dialog lists them. */
export const pickerExtensions: readonly string[] = mediaExtensions.map((m) => m.extension);

/** Lower-cased letters and digits after the last dot, or "" when the name has no such ending. */
export function extensionOf(path: string): string {
  const match = /\.([A-Za-z0-9]+)$/.exec(path);
  return match ? match[1].toLowerCase() : "";
}

export function mediaKindOf(path: string): MediaKind | null {
  const extension = extensionOf(path);
  if (imageExtensions.has(extension)) return "image";
  if (videoExtensions.has(extension)) return "video";
  return null;
}

// ---- drop -----------------------------------------------------------------------------------

export function dragOver(event: DragEvent, editor: EditorHandle): void {
  // Cancelling dragover is what makes the zone a valid drop target.
  event.preventDefault();
  editor.setDragOver(true);
}

export function dragLeave(event: DragEvent, editor: EditorHandle): void {
  event.preventDefault();
  editor.setDragOver(false);
}

function kindOfMediaType(type: string): MediaKind | null {
  if (type.startsWith("image/")) return "image";
  if (type.startsWith("video/")) return "video";
  return null;
}

/**
 * Takes the first dropped file if the web view reports a picture or video type for it. Later
 * files are ignored even when the first is refused: one drop, one decision.
 */
export function acceptDrop(event: DragEvent, editor: EditorHandle): void {
  // Without this the web view would navigate to the dropped file.
  event.preventDefault();
  editor.setDragOver(false);

  const file = event.dataTransfer?.files[0];
  if (!file) return;
  const kind = kindOfMediaType(file.type);
  if (!kind) return editor.refuseMedia(file.name, NOT_OPENABLE);
  if (file.size === 0) return editor.refuseMedia(file.name, EMPTY_FILE);

  editor.announceMedia(file.name);
  editor.replaceMedia({
    kind,
    name: file.name,
    previewUrl: URL.createObjectURL(file),
    size: file.size,
    revokePreviewUrl: true,
  });
}

// ---- pick -----------------------------------------------------------------------------------

/**
 * Opens the host's file dialog and installs the chosen file. Once the dialog has answered, the
 * old preview goes and the chosen file's name shows as busy until the file is on screen.
 */
export async function pickMedia(editor: EditorHandle): Promise<void> {
  try {
    const chosen = await openDialog({
      multiple: false,
      directory: false,
      filters: [{ name: "Supported media", extensions: [...pickerExtensions] }],
    });
    if (typeof chosen !== "string") return; // cancelled, or an unexpected list
    await takePath(chosen, editor);
  } catch {
    // The dialog itself was refused or failed: no file was chosen, the old selection stays.
  }
}

/** The selection for a path the host admitted; null when the editor does not take its type. */
export async function selectionForPath(
  path: string,
  size?: number,
): Promise<MediaSelection | null> {
  const kind = mediaKindOf(path);
  if (!kind) return null;
  return {
    kind,
    name: lastPathComponent(path),
    // A URL the host serves for this path; the page does not own it and never revokes it.
    previewUrl: convertFileSrc(path),
    size: size ?? (await stat(path)).size,
  };
}

/** Installs the file at a path the host admitted (picked, or opened from outside). */
export async function takePath(path: string, editor: EditorHandle): Promise<void> {
  const name = lastPathComponent(path);
  const kind = mediaKindOf(path);
  if (!kind) return editor.refuseMedia(name, NOT_OPENABLE);
  const arrival = editor.announceMedia(name);
  let size: number;
  try {
    ({ size } = await stat(path));
  } catch (error) {
    if (editor.isLatestMedia(arrival)) editor.refuseMedia(name, readFailure(error));
    return;
  }
  // A later choice has taken its place meanwhile: the last file chosen wins.
  if (!editor.isLatestMedia(arrival)) return;
  if (size === 0) return editor.refuseMedia(name, EMPTY_FILE);
  editor.replaceMedia({
    kind,
    name: lastPathComponent(path),
    // A URL the host serves for this path; the page does not own it and never revokes it.
    previewUrl: convertFileSrc(path),
    size,
  });
}

/** A refused metadata query, as a sentence: the host's own text, when it gave one. */
function readFailure(error: unknown): string {
  const text = typeof error === "string" ? error : error instanceof Error ? error.message : "";
  return text ? `It could not be read (${text}).` : UNREADABLE;
}

// ---- opened from outside --------------------------------------------------------------------

/** The host's notice of a file opened from outside the window; its detail is the path. */
export const OPEN_FILE_EVENT = "quorvex:open-file";

/**
 * Takes files that the host hands over (command line, "Open With", a second launch) exactly
 * like a picked path. Cancelling the event tells the host it arrived. Returns the unsubscribe.
 */
export function listenForOpenedFiles(editor: EditorHandle): () => void {
  const onOpen = (event: Event) => {
    const path = (event as CustomEvent<unknown>).detail;
    // A project is the session's to open (session.ts).
    if (typeof path !== "string" || isProjectPath(path)) return;
    event.preventDefault();
    void takePath(path, editor);
  };
  window.addEventListener(OPEN_FILE_EVENT, onOpen);
  return () => window.removeEventListener(OPEN_FILE_EVENT, onOpen);
}
