// Projects as the page sees them. The host reads and writes `.quorvex` files (a small versioned
// JSON document, described in the host's project format): the page hands it the captions, the
// selection and which media is chosen, and gets back what a file held, already checked. It still
// takes nothing on trust: what does not fit the editor's rules is refused here too.

import type { EditorDocument, MediaSelection } from "./editor";
import { MAX_POSITION, MIN_POSITION, TEXT_MAX_LENGTH } from "./editor";
import { MAX_TIME_MS } from "./caption_times";
import { copyStyle, isCaptionStyle, keptStyle } from "./caption_style";
import type { VideoSource } from "./bridge";
import type { Overlay } from "./model";

export const PROJECT_EXTENSION = "quorvex";
export const PROJECT_FILTER = { name: "Quorvex Project", extensions: [PROJECT_EXTENSION] };
/** The most captions a project holds; the host refuses more. */
/** As many as a subtitle file brings in (subtitles.ts's MAX_CUES), and the host's reader takes. */
export const MAX_CAPTIONS = 20000;

const ASSET_PREFIX = "asset://localhost/";

/**
 * Which media the project names: a file by its path, or a dropped file by name and size; the
 * same reference the video export names its source with.
 */
export type MediaReference = VideoSource;

/** What the page asks the host to write; the host adds the format, version and media details. */
export interface ProjectContent {
  readonly captions: readonly Overlay[];
  readonly editor: { readonly selectedIndex: number };
  readonly media: MediaReference | null;
}

/** A project file as the host read it. */
export interface ProjectFile {
  readonly captions: readonly Overlay[];
  readonly editor: { readonly selectedIndex: number };
  readonly media: { readonly path: string; readonly kind: "image" | "video" } | null;
}

/** The host's answer to opening a project: the file, and how its media was found. */
export interface OpenedProject {
  readonly project: ProjectFile;
  /** "found" (as saved), "changed" (same place, other size or time), "missing", "none". */
  readonly media: "found" | "changed" | "missing" | "none";
  /** The media's size now, when it was found. */
  readonly mediaSize?: number;
}

export function isProjectPath(path: string): boolean {
  return path.toLowerCase().endsWith("." + PROJECT_EXTENSION);
}

/** The project's name as the title shows it: the file name without its extension. */
export function projectName(path: string): string {
  const name = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
  return isProjectPath(name) ? name.slice(0, -(PROJECT_EXTENSION.length + 1)) : name;
}

export function mediaReferenceOf(media: MediaSelection | null): MediaReference | null {
  if (!media) return null;
  if (media.revokePreviewUrl) return { name: media.name, size: media.size };
  if (!media.previewUrl.startsWith(ASSET_PREFIX)) return null;
  try {
    return { path: decodeURIComponent(media.previewUrl.slice(ASSET_PREFIX.length)) };
  } catch {
    return null;
  }
}

export function contentOf(document: EditorDocument): ProjectContent {
  return {
    captions: document.captions.overlays.map(projectCaption),
    editor: { selectedIndex: document.captions.selectedIndex },
    media: mediaReferenceOf(document.media),
  };
}

/**
 * A caption as a project holds it: its times only where it has them, its style only where it
 * is not the standard look, and nothing else.
 */
function projectCaption(o: Overlay): Overlay {
  const style = keptStyle(o.style);
  return {
    text: o.text,
    position: o.position,
    ...(o.start === undefined ? {} : { start: o.start }),
    ...(o.end === undefined ? {} : { end: o.end }),
    ...(style === undefined ? {} : { style: copyStyle(style) }),
  };
}

const isTime = (value: unknown) =>
  value === undefined ||
  (Number.isInteger(value) && (value as number) >= 0 && (value as number) <= MAX_TIME_MS);

function isCaption(value: unknown): value is Overlay {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const { text, position, start, end, style } = value as Record<string, unknown>;
  return (
    typeof text === "string" &&
    text.length <= TEXT_MAX_LENGTH &&
    Number.isInteger(position) &&
    (position as number) >= MIN_POSITION &&
    (position as number) <= MAX_POSITION &&
    isTime(start) &&
    isTime(end) &&
    (style === undefined || isCaptionStyle(style))
  );
}

/** The host's answer, checked: null when anything in it is off. */
export function readOpenedProject(value: unknown): OpenedProject | null {
  if (typeof value !== "object" || value === null) return null;
  const { project, media, mediaSize } = value as Record<string, unknown>;
  if (media !== "found" && media !== "changed" && media !== "missing" && media !== "none")
    return null;
  if (mediaSize !== undefined && !(Number.isSafeInteger(mediaSize) && (mediaSize as number) >= 0))
    return null;
  if (typeof project !== "object" || project === null) return null;
  const { captions, editor, media: file } = project as Record<string, unknown>;
  if (!Array.isArray(captions) || captions.length < 1 || captions.length > MAX_CAPTIONS)
    return null;
  if (!captions.every(isCaption)) return null;
  if (typeof editor !== "object" || editor === null) return null;
  const { selectedIndex } = editor as Record<string, unknown>;
  if (!Number.isInteger(selectedIndex)) return null;
  if ((selectedIndex as number) < 0 || (selectedIndex as number) >= captions.length) return null;
  let projectMedia: ProjectFile["media"] = null;
  if (file !== null) {
    if (typeof file !== "object" || file === undefined) return null;
    const { path, kind } = file as Record<string, unknown>;
    if (typeof path !== "string" || !path.startsWith("/")) return null;
    if (kind !== "image" && kind !== "video") return null;
    projectMedia = { path, kind };
  }
  if ((projectMedia === null) !== (media === "none")) return null;
  return {
    project: {
      captions: captions.map(projectCaption),
      editor: { selectedIndex: selectedIndex as number },
      media: projectMedia,
    },
    media,
    mediaSize: mediaSize as number | undefined,
  };
}

/** The editor's document for an opened project, with the media as the page will show it. */
export function documentOf(project: ProjectFile, media: MediaSelection | null): EditorDocument {
  return {
    captions: { overlays: project.captions, selectedIndex: project.editor.selectedIndex },
    media,
  };
}
