// When a caption shows over a video: its "From" and "To" times, how they are typed and shown,
// and which captions hold a moment. A caption without a time covers the video from its start
// or to its end; one whose "To" is not after its "From" is shown nowhere and exported nowhere
// until it is mended. Times are whole milliseconds, as the cards show and subtitle files hold.

import type { Overlay } from "./model";

/** The largest time a card takes: 999:59:59.999 (subtitle files may count hours past 99). */
export const MAX_TIME_MS = 1000 * 3600 * 1000 - 1;

/** "m:ss.mmm" (minutes as many digits as they need: 75:02.500 for an hour and a quarter). */
export function formatTime(ms: number): string {
  const whole = Math.max(0, Math.round(ms));
  const minutes = Math.floor(whole / 60000);
  const seconds = Math.floor((whole % 60000) / 1000);
  const millis = whole % 1000;
  return `${minutes}:${String(seconds).padStart(2, "0")}.${String(millis).padStart(3, "0")}`;
}

/**
 * A typed time: "m:ss.mmm", "h:mm:ss.mmm" or plain seconds ("12.5"), the fraction optional
 * with up to three digits; a comma may stand for the dot. Empty means no time (undefined);
 * anything else that does not read as a time is null.
 */
export function parseTime(text: string): number | undefined | null {
  const typed = text.trim();
  if (typed === "") return undefined;
  const match = /^(?:(\d{1,3}):)??(?:(\d{1,4}):)?(\d{1,5})(?:[.,](\d{1,3}))?$/.exec(typed);
  if (!match) return null;
  const [, hours, minutes, seconds, fraction] = match;
  const h = hours === undefined ? 0 : Number(hours);
  const m = minutes === undefined ? 0 : Number(minutes);
  const s = Number(seconds);
  // Below the largest unit given, the parts stay within their clock's range.
  if (minutes !== undefined && s > 59) return null;
  if (hours !== undefined && m > 59) return null;
  const ms =
    ((h * 60 + m) * 60 + s) * 1000 + (fraction === undefined ? 0 : Number(fraction.padEnd(3, "0")));
  return ms <= MAX_TIME_MS ? ms : null;
}

/** Whether the caption has a time at all; without one it covers the whole video, as before. */
export function isTimed(overlay: Overlay): boolean {
  return overlay.start !== undefined || overlay.end !== undefined;
}

/** The span the caption covers, start included and end not; Infinity when it runs to the end. */
export function captionSpan(overlay: Overlay): { start: number; end: number } {
  return { start: overlay.start ?? 0, end: overlay.end ?? Infinity };
}

/** The card's message for times that cannot be shown, or null when they are fine. */
export function timeProblem(overlay: Overlay): string | null {
  const { start, end } = captionSpan(overlay);
  return end > start
    ? null
    : '"To" must be after "From". Until then this caption is not shown or exported.';
}

/** Whether the caption is on screen at `ms`: its times are sound and start ≤ ms < end. */
export function isShownAt(overlay: Overlay, ms: number): boolean {
  const { start, end } = captionSpan(overlay);
  return end > start && start <= ms && ms < end;
}

/**
 * The captions as they stand at `ms`, in their places: one not on screen then keeps its slot
 * with an empty text, which every drawing of bars skips, so list positions (selection, drag
 * handles) stay those of the caption list.
 */
export function captionsAt(overlays: readonly Overlay[], ms: number): readonly Overlay[] {
  let changed = false;
  const shown = overlays.map((overlay) => {
    if (isShownAt(overlay, ms) || overlay.text === "") return overlay;
    changed = true;
    return { ...overlay, text: "" };
  });
  return changed ? shown : overlays;
}

/** A stretch of the video over which the same captions show. */
export interface CaptionSpanSet {
  start: number;
  /** Infinity: to the video's end. */
  end: number;
  /** The captions of the stretch, in list order. */
  overlays: readonly Overlay[];
  /** Their indices in the list, joined: stretches with the same key show the same bars. */
  key: string;
}

/**
 * The video cut where any caption starts or ends, each stretch with the captions that show
 * over it; neighbours with the same captions are joined, and stretches with none are left out.
 * Captions that draw nothing (blank text) and those with times that cannot be shown take no part.
 */
export function captionSpanSets(overlays: readonly Overlay[]): CaptionSpanSet[] {
  const drawn = overlays
    .map((overlay, index) => ({ overlay, index, ...captionSpan(overlay) }))
    .filter(({ overlay, start, end }) => overlay.text.trim() !== "" && end > start);
  const cuts = [...new Set([0, ...drawn.flatMap(({ start, end }) => [start, end])])]
    .filter((t) => Number.isFinite(t))
    .sort((a, b) => a - b);
  const sets: CaptionSpanSet[] = [];
  cuts.forEach((start, i) => {
    const end = i + 1 < cuts.length ? cuts[i + 1] : Infinity;
    const over = drawn.filter((caption) => caption.start <= start && end <= caption.end);
    if (over.length === 0) return;
    const key = over.map(({ index }) => index).join(",");
    const last = sets[sets.length - 1];
    if (last && last.key === key && last.end === start) {
      last.end = end;
      return;
    }
    sets.push({ start, end, overlays: over.map(({ overlay }) => overlay), key });
  });
  return sets;
}
