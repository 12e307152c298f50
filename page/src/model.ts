// The small pieces the editor, the caption drawing and the intake share: the caption type and
// the texts shown for a file.

import type { CaptionStyle } from "./caption_style";

export interface Overlay {
  /** As typed: never trimmed, may be empty, at most 180 characters (the field's limit). */
  readonly text: string;
  /** Vertical centre of the bar in percent of the media height, 5 to 95. */
  readonly position: number;
  /** Over a video: when the caption appears, in milliseconds; absent from the video's start. */
  readonly start?: number;
  /** Over a video: when it goes, in milliseconds (not included); absent to the video's end. */
  readonly end?: number;
  /** Its look; absent for the standard dark bar with white text. */
  readonly style?: CaptionStyle;
}

/** The slider's range of positions, which a drag on the preview keeps to as well. */
export const MIN_POSITION = 5;
export const MAX_POSITION = 95;

/** The part of a path after its last "/" or "\\"; empty when the path ends with a separator. */
export function lastPathComponent(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

const KIB = 1024;
const MIB = 1024 * 1024;

/**
 * Size text of the drop zone: bytes, whole KB, or MB with one decimal. The quotients by powers
 * of two are exact doubles, and `toFixed` rounds an exact half upwards, so 2560 B reads 3 KB.
 */
export function formatFileSize(bytes: number): string {
  if (bytes < KIB) return `${bytes} B`;
  if (bytes < MIB) return `${(bytes / KIB).toFixed(0)} KB`;
  return `${(bytes / MIB).toFixed(1)} MB`;
}
