// CaptionEditor: the page's one view. It owns the editor state and draws the whole interface
// from it. Taking in media and exporting live in their own modules and reach the state only
// through the `EditorHandle` that the view hands them.

import type { JSX } from "preact";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import {
  canRedo,
  canUndo,
  reachable,
  record,
  redo,
  replacePresent,
  startHistory,
  undo,
  type History,
} from "./history";
import type { CaptionLayout } from "./captions";
import { cannotOpen } from "./media_check";
import {
  formatFileSize,
  lastPathComponent,
  MAX_POSITION,
  MIN_POSITION,
  type Overlay,
} from "./model";
import { captionLayouts, PreviewBars, type PreviewBarsProps, type Size } from "./preview_bars";
import { useCardWindow } from "./card_window";
import { CaptionTimeline } from "./caption_timeline";
import { CaptionTimeFields } from "./caption_time_fields";
import { captionsAt } from "./caption_times";
import { useVideoTime } from "./video_clock";
import { keptStyle, presetOf, sameStyle, STANDARD_STYLE, type CaptionStyle } from "./caption_style";
import { CaptionStyleSection, CUSTOM_PRESET_NAME, type FontLister } from "./caption_style_section";

export interface MediaSelection {
  readonly kind: "image" | "video";
  readonly name: string;
  readonly previewUrl: string;
  readonly size: number;
  /** True when `previewUrl` is an object URL the page created and must release. */
  readonly revokePreviewUrl?: boolean;
}

export interface ExportToast {
  readonly path: string;
  /** Why "Show in Folder" could not show it; null until it was asked and failed. */
  readonly folderProblem?: string | null;
}

/** Where the chosen file stands while it is not on screen: on its way, or refused and why. */
export interface IntakeStatus {
  readonly name: string;
  readonly busy: boolean;
  /** The reason it cannot be shown, a sentence; null while it is on its way. */
  readonly problem: string | null;
}

export { MAX_POSITION, MIN_POSITION };
export const INITIAL_OVERLAY: Overlay = { text: "night one in miami", position: 50 };
const POSITION_STEP_ON_ADD = 15;
export const TEXT_MAX_LENGTH = 180;
/** From this length on the text field shows how many characters it holds. */
export const TEXT_COUNT_FROM = 160;
export const TOAST_DURATION_MS = 4200;
/** The preview panel's padding and the timeline under a video, which the video leaves room for. */
const TIMELINE_ROOM_PX = 48 + 64;
/** The size of the caption layer that a video or no media exports as PNG. */
export const LAYER_SIZE: Size = { width: 1080, height: 1920 };

export const NOTE_LINES_DROPPED = "Only the first 3 lines fit";
export const NOTE_WORD_TOO_WIDE = "A word is wider than the picture";

/** What the export will lose of a caption, in the card's words. */
export function captionNotes(layout: CaptionLayout | null | undefined): string[] {
  if (!layout) return [];
  const notes: string[] = [];
  if (layout.linesDropped) notes.push(NOTE_LINES_DROPPED);
  if (layout.lineTooWide) notes.push(NOTE_WORD_TOO_WIDE);
  return notes;
}

// ---- caption list ---------------------------------------------------------------------------

export interface CaptionState {
  /** Never empty; the first caption can't be removed. */
  readonly overlays: readonly Overlay[];
  /** Always a valid index into `overlays`. */
  readonly selectedIndex: number;
}

export type CaptionAction =
  | { type: "add" }
  | { type: "remove"; index: number }
  | { type: "select"; index: number }
  | { type: "update"; index: number; changes: Partial<Overlay> }
  | { type: "replace"; overlays: readonly Overlay[] }
  | { type: "restyle"; index: number; changes: Partial<CaptionStyle> }
  | { type: "styleAll"; style: CaptionStyle | undefined };

export const initialCaptionState: CaptionState = { overlays: [INITIAL_OVERLAY], selectedIndex: 0 };

/** Applies one user edit to the caption list. Pure, so the list's rules are testable alone. */
export function editCaptions(state: CaptionState, action: CaptionAction): CaptionState {
  const { overlays, selectedIndex } = state;
  switch (action.type) {
    case "add": {
      // Step down from the last caption in the list (not the selected one), stopping at the
      // bottom so repeated adds stack at 95 instead of leaving the picture.
      const last = overlays[overlays.length - 1];
      const position = Math.min(MAX_POSITION, last.position + POSITION_STEP_ON_ADD);
      return { overlays: [...overlays, { text: "", position }], selectedIndex: overlays.length };
    }
    case "remove": {
      const { index } = action;
      if (overlays.length <= 1 || index < 1 || index >= overlays.length) return state;
      const remaining = overlays.filter((_, i) => i !== index);
      // The selection keeps its number and is only clamped to the new last card.
      return { overlays: remaining, selectedIndex: Math.min(selectedIndex, remaining.length - 1) };
    }
    case "select":
      if (action.index < 0 || action.index >= overlays.length) return state;
      return { overlays, selectedIndex: action.index };
    case "replace":
      // Imported captions take the list's place; the first is selected.
      if (action.overlays.length === 0) return state;
      return { overlays: action.overlays, selectedIndex: 0 };
    case "update": {
      const { index, changes } = action;
      if (index < 0 || index >= overlays.length) return state;
      const updated = overlays.map((overlay, i) =>
        i === index ? withChanges(overlay, changes) : overlay,
      );
      return { overlays: updated, selectedIndex };
    }
    case "restyle": {
      // Applied to the caption's look as it stands, not as a control last saw it: two changes
      // that arrive before a redraw both count.
      const { index, changes } = action;
      if (index < 0 || index >= overlays.length) return state;
      const style = { ...(overlays[index].style ?? STANDARD_STYLE), ...changes };
      const updated = overlays.map((overlay, i) =>
        i === index ? withChanges(overlay, { style }) : overlay,
      );
      return { overlays: updated, selectedIndex };
    }
    case "styleAll": {
      // One look for every caption; a list that has it already is left as it is.
      if (overlays.every((o) => sameStyle(o.style, action.style))) return state;
      const style = keptStyle(action.style);
      return {
        overlays: overlays.map((o) => (sameStyle(o.style, style) ? o : withChanges(o, { style }))),
        selectedIndex,
      };
    }
  }
}

// ---- the document and its history ----------------------------------------------------------

/** What a project holds and an undo takes back: the captions (with the selection) and the media. */
export interface EditorDocument {
  readonly captions: CaptionState;
  readonly media: MediaSelection | null;
}

export const initialDocument: EditorDocument = { captions: initialCaptionState, media: null };

export type DocumentAction =
  | { type: "edit"; action: CaptionAction; at: number }
  | { type: "media"; media: MediaSelection | null }
  | { type: "undo" }
  | { type: "redo" }
  | { type: "load"; document: EditorDocument };

/**
 * Applies one action to the editor's history. Selecting a card is no step of its own; typing
 * into one caption, or moving one slider, joins the step before it until the user pauses.
 */
export function editDocument(
  history: History<EditorDocument>,
  action: DocumentAction,
): History<EditorDocument> {
  const present = history.present;
  switch (action.type) {
    case "edit": {
      const captions = editCaptions(present.captions, action.action);
      if (captions === present.captions) return history;
      const next = { ...present, captions };
      const edit = action.action;
      if (edit.type === "select") return replacePresent(history, next);
      if (edit.type === "restyle") {
        const before = present.captions.overlays[edit.index];
        const after = captions.overlays[edit.index];
        const key = `${joinKey(before, { style: after.style })}:${edit.index}`;
        return record(history, next, { key, at: action.at });
      }
      if (edit.type !== "update") return record(history, next);
      const field = joinKey(present.captions.overlays[edit.index], edit.changes);
      return record(history, next, { key: `${field}:${edit.index}`, at: action.at });
    }
    case "media":
      if (action.media === present.media) return history;
      return record(history, { ...present, media: action.media });
    case "undo":
      return undo(history);
    case "redo":
      return redo(history);
    case "load":
      return startHistory(action.document);
  }
}

/** Whether two documents hold the same captions and media (the selection aside). */
export function sameDocument(a: EditorDocument, b: EditorDocument): boolean {
  if (a.media?.previewUrl !== b.media?.previewUrl) return false;
  const x = a.captions.overlays;
  const y = b.captions.overlays;
  return x.length === y.length && x.every((o, i) => o === y[i] || sameOverlay(o, y[i]));
}

function sameOverlay(a: Overlay, b: Overlay): boolean {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  return [...keys].every((k) =>
    k === "style" ? sameStyle(a.style, b.style) : a[k as keyof Overlay] === b[k as keyof Overlay],
  );
}

/**
 * Which edits of a caption one undo step joins: those of the same fields, and for its look, of
 * the same parts of it, so that a drag of the size slider is one step but a preset chosen and
 * then a colour changed are two.
 */
function joinKey(overlay: Overlay, changes: Partial<Overlay>): string {
  const fields = Object.keys(changes).sort();
  if (!("style" in changes)) return fields.join("+");
  const before = overlay.style ?? STANDARD_STYLE;
  const after = changes.style ?? STANDARD_STYLE;
  const parts = (Object.keys(STANDARD_STYLE) as (keyof CaptionStyle)[]).filter(
    (key) => before[key] !== after[key],
  );
  return [...fields.filter((f) => f !== "style"), `style(${parts.join(",")})`].join("+");
}

/** Object URLs the page made for media that the history can still bring back. */
function ownedUrls(history: History<EditorDocument>): Set<string> {
  const urls = new Set<string>();
  for (const document of reachable(history))
    if (document.media?.revokePreviewUrl) urls.add(document.media.previewUrl);
  return urls;
}

/**
 * The caption with `changes` applied; a time changed to undefined is taken away, and so is a
 * style that is the standard look.
 */
function withChanges(overlay: Overlay, changes: Partial<Overlay>): Overlay {
  const next: { -readonly [K in keyof Overlay]: Overlay[K] } = { ...overlay, ...changes };
  if (next.start === undefined) delete next.start;
  if (next.end === undefined) delete next.end;
  next.style = keptStyle(next.style);
  if (next.style === undefined) delete next.style;
  return next;
}

// ---- the seam to intake and export ----------------------------------------------------------

/** What intake and export may read and change; handed to them by the view. */
export interface EditorHandle {
  /**
   * The captions and media as they stand now; the export captures these at its start. `refused`:
   * the file chosen last, when it could not be shown, and why.
   */
  current(): {
    overlays: readonly Overlay[];
    media: MediaSelection | null;
    refused?: { name: string; reason: string } | null;
    selectedIndex?: number;
  };
  /**
   * A new file is on its way (named `name`): the old preview goes at once and the drop zone
   * shows the name as busy. Returns the arrival's number, for `isLatestMedia`.
   */
  announceMedia(name: string): number;
  /** False once a later file was announced: a slow arrival must not replace a newer one. */
  isLatestMedia(arrival: number): boolean;
  /**
   * Installs a new selection, as a step an undo takes back. An object URL the page made is
   * released once no step of the history can bring its media back. The drop zone stays busy
   * until the preview shows it.
   */
  replaceMedia(selection: MediaSelection): void;
  /** The file named `name` cannot be taken: the drop zone says so, with `reason`. */
  refuseMedia(name: string, reason: string): void;
  /** Takes back the last step, or does it again; false when there was none. */
  undo(): boolean;
  redo(): boolean;
  /** Shows another document (an opened project) with a fresh history; it counts as saved. */
  loadDocument(document: EditorDocument): void;
  /** The document as it was written by a save: changes after it count as unsaved. */
  markSaved(document: EditorDocument): void;
  /** The document shown now. */
  document(): EditorDocument;
  /** Starts "Export PNG" as its button does; nothing while an export runs. */
  startExport(): void;
  /** A message under the export button (null: none) for an export that wrote nothing. */
  showExportError(message: string | null): void;
  setDragOver(active: boolean): void;
  setExporting(active: boolean): void;
  /** Shows the completion notice for `path` and (re)starts its timer. */
  showExportToast(path: string): void;
  /** Puts `overlays` (never empty) in place of the caption list, as an import does. */
  replaceCaptions(overlays: readonly Overlay[]): void;
  /** Shows why a subtitle import or export did nothing; null takes the message away. */
  showMessage(message: string | null): void;
}

/** Operations of the drop zone and the export button, supplied by the page's entry module. */
export interface EditorServices {
  dragOver(event: DragEvent, editor: EditorHandle): void;
  dragLeave(event: DragEvent, editor: EditorHandle): void;
  acceptDrop(event: DragEvent, editor: EditorHandle): void;
  pickMedia(editor: EditorHandle): Promise<void>;
  exportPng(editor: EditorHandle): Promise<void>;
  /** Subscribes to files opened from outside the window; returns the unsubscribe. */
  listenForOpenedFiles?(editor: EditorHandle): () => void;
  /** After every redraw that changed the document or whether it is saved. */
  documentChanged?(
    editor: EditorHandle,
    change: { dirty: boolean; media: MediaSelection | null },
  ): void;
  /** Once, after the view mounted: the page's commands (menu, keys) reach the editor. */
  attach?(editor: EditorHandle): () => void;
  /**
   * Looks at the preview once its element loaded or failed: why the file cannot be shown, or
   * null when it shows whole.
   */
  /** Opens the file manager on a written file; rejects with the reason when it cannot. */
  showInFolder?(path: string): Promise<void>;
  inspectPreview?(
    element: HTMLImageElement | HTMLVideoElement,
    media: MediaSelection,
    failed: boolean,
  ): Promise<string | null>;
  /** Subscribes to the host's menu items that act on the captions; returns the unsubscribe. */
  listenForMenu?(editor: EditorHandle): () => void;
  /** The installed font families that draw every letter of a text. */
  fontFamilies?: FontLister;
}

const inertServices: EditorServices = {
  dragOver: () => {},
  dragLeave: () => {},
  acceptDrop: () => {},
  pickMedia: async () => {},
  exportPng: async () => {},
};

// ---- the view -------------------------------------------------------------------------------

export function CaptionEditor({ services = inertServices }: { services?: EditorServices }) {
  const [history, setHistory] = useState(() => startHistory(initialDocument));
  const [saved, setSaved] = useState<EditorDocument>(initialDocument);
  const captions = history.present.captions;
  // The media on screen: the document's, except while another file is on its way or refused.
  const [media, setMedia] = useState<MediaSelection | null>(null);
  const [dragOver, setDragOver] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [exportToast, setExportToast] = useState<ExportToast | null>(null);
  const [intake, setIntake] = useState<IntakeStatus | null>(null);
  // The export's size of the media on screen: known once the preview has shown it.
  const [mediaSize, setMediaSize] = useState<Size | null>(null);
  const [exportError, setExportError] = useState<string | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  // The preview's video element, for its clock (the bars and the cards' time buttons).
  const [video, setVideo] = useState<HTMLVideoElement | null>(null);
  // Its width over its height, once known: the preview is scaled to leave its timeline in view.
  const [videoAspect, setVideoAspect] = useState<number | null>(null);

  // Intake and export finish asynchronously, after later renders; they read and compare against
  // these refs so they always see the latest values rather than those of the render that
  // started them.
  const live = useRef({
    history,
    saved,
    media,
    exporting,
    picking: false,
    arrival: 0,
    refused: null as { name: string; reason: string } | null,
  });
  const toastTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const overlayList = useRef<HTMLDivElement>(null);
  // Set by an add or a removal: once the view has redrawn, the keyboard goes to the card that
  // is then selected.
  const focusSelected = useRef(false);

  const restartToastTimer = () => {
    clearTimeout(toastTimer.current);
    toastTimer.current = setTimeout(() => {
      toastTimer.current = undefined;
      setExportToast(null);
    }, TOAST_DURATION_MS);
  };

  // Every change of the document goes through here, synchronously, so that a caller reading
  // `current()` right after sees it. A dropped file's object URL goes once nothing can bring
  // its media back.
  const apply = (action: DocumentAction): boolean => {
    const before = live.current.history;
    const after = editDocument(before, action);
    if (after === before) return false;
    live.current.history = after;
    setHistory(after);
    const kept = ownedUrls(after);
    for (const url of ownedUrls(before)) if (!kept.has(url)) URL.revokeObjectURL(url);
    return true;
  };

  // The document's media on screen (after an undo, a redo or an opened project): busy until
  // the preview shows it, as a newly chosen file is.
  const showMedia = (next: MediaSelection | null) => {
    live.current.refused = null;
    live.current.media = next;
    setMedia(next);
    setMediaSize(null);
    setIntake(next ? { name: next.name, busy: true, problem: null } : null);
  };

  const step = (action: DocumentAction): boolean => {
    const before = live.current.history.present.media;
    if (!apply(action)) return false;
    const now = live.current.history.present.media;
    if (now !== before || action.type === "load") showMedia(now);
    return true;
  };

  const editor = useMemo<EditorHandle>(() => {
    const handle: EditorHandle = {
      current: () => ({
        overlays: live.current.history.present.captions.overlays,
        media: live.current.media,
        refused: live.current.refused,
        selectedIndex: live.current.history.present.captions.selectedIndex,
      }),
      announceMedia(name) {
        live.current.refused = null;
        live.current.media = null;
        setMedia(null);
        setMediaSize(null);
        setIntake({ name, busy: true, problem: null });
        return ++live.current.arrival;
      },
      isLatestMedia: (arrival) => arrival === live.current.arrival,
      replaceMedia(selection) {
        apply({ type: "media", media: selection });
        live.current.refused = null;
        live.current.media = selection;
        setMedia(selection);
        setMediaSize(null);
        setIntake({ name: selection.name, busy: true, problem: null });
      },
      refuseMedia(name, reason) {
        // The refused file takes the old one's place, as a step an undo takes back.
        apply({ type: "media", media: null });
        live.current.refused = { name, reason };
        live.current.media = null;
        setMedia(null);
        setMediaSize(null);
        setIntake({ name, busy: false, problem: reason });
      },
      showExportError: setExportError,
      setDragOver,
      setExporting(active) {
        live.current.exporting = active;
        setExporting(active);
      },
      showExportToast(path) {
        setExportToast({ path });
        restartToastTimer();
      },
      replaceCaptions(overlays) {
        step({ type: "edit", action: { type: "replace", overlays }, at: performance.now() });
      },
      showMessage: setMessage,
      undo: () => canUndo(live.current.history) && step({ type: "undo" }),
      redo: () => canRedo(live.current.history) && step({ type: "redo" }),
      loadDocument(document) {
        step({ type: "load", document });
        live.current.saved = document;
        setSaved(document);
      },
      markSaved(document) {
        live.current.saved = document;
        setSaved(document);
      },
      document: () => live.current.history.present,
      startExport() {
        // The disabled button is the guard users see; this one also covers a second click that
        // arrives before the view has redrawn the button as disabled.
        if (live.current.exporting) return;
        setExportError(null);
        void services.exportPng(handle);
      },
    };
    return handle;
  }, []);

  useEffect(() => () => clearTimeout(toastTimer.current), []);
  useEffect(() => services.listenForOpenedFiles?.(editor), []);
  useEffect(() => services.attach?.(editor), []);
  useEffect(() => services.listenForMenu?.(editor), []);
  useEffect(() => {
    services.documentChanged?.(editor, {
      dirty: !sameDocument(history.present, saved),
      media: history.present.media,
    });
  }, [history.present, saved]);

  const cards = useCardWindow(captions.overlays.length, overlayList);

  // Right after the redraw, before the next paint, so the card shows up already focused. In a
  // long list the card may not be drawn yet: it is brought into view, and focused once drawn.
  useLayoutEffect(() => {
    if (!focusSelected.current) return;
    const card = overlayList.current?.querySelector(`[data-card="${captions.selectedIndex}"]`);
    if (!card) {
      cards.reveal(captions.selectedIndex);
      return;
    }
    focusSelected.current = false;
    const field = card.querySelector<HTMLInputElement>(".field-input");
    if (!field) return;
    // The whole card, not just its field, comes into view; then the field takes the keys.
    card.scrollIntoView({ block: "nearest" });
    field.focus({ preventScroll: true });
  }, [captions, cards.first, cards.last]);

  const dispatch = (action: CaptionAction) => {
    apply({ type: "edit", action, at: performance.now() });
  };

  const editCaptionList = (action: CaptionAction) => {
    // Only a change redraws the view and so reaches the effect above.
    const current = live.current.history.present.captions;
    if (editCaptions(current, action) === current) return;
    focusSelected.current = true;
    dispatch(action);
  };

  // The notice's folder action. A failure is said in the notice, which then stays its full time
  // again, so that it can be read.
  const revealExport = () => {
    const toast = exportToast;
    if (!toast || !services.showInFolder) return;
    services.showInFolder(toast.path).catch((error: unknown) => {
      const reason = typeof error === "string" ? error : String((error as Error)?.message ?? error);
      setExportToast((now) =>
        now === toast
          ? { ...toast, folderProblem: `The folder could not be shown (${reason}).` }
          : now,
      );
      restartToastTimer();
    });
  };

  // A press on a bar selects its caption and brings its card into view, keyboard untouched.
  const selectFromPreview = (index: number) => {
    dispatch({ type: "select", index });
    cards.reveal(index);
  };

  const startExport = () => editor.startExport();

  const startPick = () => {
    // One dialog at a time: a second click or key press while a pick waits for its dialog
    // (or for the file's details after it) starts nothing.
    if (live.current.picking) return;
    live.current.picking = true;
    const done = () => {
      live.current.picking = false;
    };
    services.pickMedia(editor).then(done, done);
  };

  const onDropZoneKey = (event: KeyboardEvent) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault(); // Space would scroll the column, Enter could submit.
    // Holding the key sends repeats: only its first press picks.
    if (event.repeat) return;
    startPick();
  };

  // The preview's element loaded (or failed): once it is known to show whole, the busy state
  // ends and the bars take its size; otherwise the drop zone says why it cannot be shown.
  const settle = (element: HTMLImageElement | HTMLVideoElement, failed: boolean) => {
    const shown = live.current.media;
    if (!shown) return;
    const inspect = services.inspectPreview ?? (async () => (failed ? "" : null));
    inspect(element, shown, failed).then(
      (problem) => {
        if (live.current.media !== shown) return;
        if (problem !== null) {
          live.current.refused = { name: shown.name, reason: problem };
          setIntake({ name: shown.name, busy: false, problem });
          return;
        }
        const size =
          element instanceof HTMLVideoElement
            ? { width: element.videoWidth, height: element.videoHeight }
            : { width: element.naturalWidth, height: element.naturalHeight };
        setMediaSize(size);
        setIntake(null);
      },
      () => {},
    );
  };

  const { overlays, selectedIndex } = captions;
  const ready = media !== null && intake === null && mediaSize !== null;
  const barsSize = media === null ? (intake?.busy ? null : LAYER_SIZE) : ready ? mediaSize : null;
  // Over a video the bars lay out the captions of the moment themselves; the cards need the
  // layouts of the captions they show.
  const layouts = media?.kind === "video" ? null : captionLayouts(overlays, barsSize);
  const layoutOf = (index: number) =>
    layouts ? layouts[index] : captionLayouts([overlays[index]], barsSize)[0];
  const busy = intake?.busy === true;
  const dropZoneClass =
    "file-drop" +
    (dragOver ? " file-drop--active" : "") +
    (media || intake ? " file-drop--has-file" : "") +
    (intake?.problem != null ? " file-drop--refused" : "");
  const mediaClass = ready ? "preview-media" : "preview-media preview-media--pending";

  const preview = (
    <div
      class="preview-container"
      style={
        media?.kind === "video" && videoAspect
          ? { width: `min(100%, calc((100vh - ${TIMELINE_ROOM_PX}px) * ${videoAspect}))` }
          : undefined
      }
    >
      {media?.kind === "image" && (
        <img
          class={mediaClass}
          alt="Preview"
          // As the export loads it: the preview's look at its pixels needs a readable canvas.
          crossOrigin="anonymous"
          src={media.previewUrl}
          onLoad={(event) => settle(event.currentTarget, false)}
          onError={(event) => settle(event.currentTarget, true)}
        />
      )}
      {media?.kind === "video" && (
        // "metadata", not the engine's default: a fully preloaded video is buffered on disk by
        // a GStreamer element whose two waiting threads race on one timer, and the web process
        // then dies on a GLib critical. The frame shown and the seeks are the same either way.
        <video
          ref={setVideo}
          class={mediaClass}
          controls
          preload="metadata"
          src={media.previewUrl}
          aria-label="Preview"
          onLoadedMetadata={(event) => {
            const { videoWidth, videoHeight } = event.currentTarget;
            setVideoAspect(videoWidth > 0 && videoHeight > 0 ? videoWidth / videoHeight : null);
          }}
          onLoadedData={(event) => settle(event.currentTarget, false)}
          onError={(event) => settle(event.currentTarget, true)}
        />
      )}
      {!media && !busy && <div class="checkerboard" />}
      {(busy || (media && !ready)) && (
        <div class="preview-pending" aria-hidden="true">
          {busy && <span class="preview-pending__spinner" />}
        </div>
      )}
      {media?.kind === "video" ? (
        <TimedBars
          video={video}
          overlays={overlays}
          size={barsSize}
          overVideo
          onSelect={(index) => selectFromPreview(index)}
          onMove={(index, position) => dispatch({ type: "update", index, changes: { position } })}
        />
      ) : (
        <PreviewBars
          overlays={overlays}
          layouts={layouts ?? []}
          size={barsSize}
          overVideo={false}
          onSelect={(index) => selectFromPreview(index)}
          onMove={(index, position) => dispatch({ type: "update", index, changes: { position } })}
        />
      )}
    </div>
  );

  return (
    <div class="app-layout">
      {exportToast && (
        <div class="export-toast" role="status" aria-live="polite">
          <div class="export-toast__title">Export complete</div>
          <div class="export-toast__message">Hey your files have been exported successfully.</div>
          <div class="export-toast__path">{lastPathComponent(exportToast.path)}</div>
          {services.showInFolder && (
            <button type="button" class="export-toast__action" onClick={revealExport}>
              Show in Folder
            </button>
          )}
          {exportToast.folderProblem && (
            <div class="export-toast__problem" role="alert">
              {exportToast.folderProblem}
            </div>
          )}
        </div>
      )}
      <div class="panel controls-panel">
        <div class="panel-header">
          <h1>Quorvex</h1>
          <span class="panel-subtitle">Caption Overlay Tool</span>
        </div>
        <div
          class={dropZoneClass}
          role="button"
          tabIndex={0}
          aria-busy={busy ? "true" : undefined}
          onClick={startPick}
          onKeyDown={onDropZoneKey}
          onDragOver={(event) => services.dragOver(event, editor)}
          onDragLeave={(event) => services.dragLeave(event, editor)}
          onDrop={(event) => services.acceptDrop(event, editor)}
        >
          {intake?.problem != null ? (
            <div class="file-drop-info file-drop-problem" role="alert">
              <span class="file-drop-name">{cannotOpen(intake.name)}</span>
              <span class="file-drop-reason">{intake.problem}</span>
            </div>
          ) : intake ? (
            <div class="file-drop-info">
              <span class="file-drop-name">{intake.name}</span>
              <span class="file-drop-size file-drop-busy">Loading…</span>
            </div>
          ) : media ? (
            <div class="file-drop-info">
              <span class="file-drop-name">{media.name}</span>
              <span class="file-drop-size">{formatFileSize(media.size)}</span>
            </div>
          ) : (
            <div class="file-drop-placeholder">
              <span class="file-drop-icon" aria-hidden="true">
                +
              </span>
              <span>Drop image or video here</span>
              <span class="file-drop-hint">or click to browse</span>
            </div>
          )}
        </div>
        {message && (
          <div class="editor-message" role="alert">
            <span>{message}</span>
            <button
              type="button"
              class="editor-message__close"
              aria-label="Dismiss"
              onClick={() => setMessage(null)}
            >
              ×
            </button>
          </div>
        )}
        <div class="overlay-list" ref={overlayList}>
          {cards.before > 0 && <div class="overlay-list__space" style={{ height: cards.before }} />}
          {overlays.slice(cards.first, cards.last).map((overlay, at) => {
            const index = cards.first + at;
            return (
              <OverlayCard
                key={index}
                index={index}
                overlay={overlay}
                notes={captionNotes(layoutOf(index))}
                active={index === selectedIndex}
                dispatch={dispatch}
                remove={() => editCaptionList({ type: "remove", index })}
                playerTime={media?.kind === "video" ? () => (video?.currentTime ?? 0) * 1000 : null}
                fonts={services.fontFamilies}
              />
            );
          })}
          {cards.after > 0 && <div class="overlay-list__space" style={{ height: cards.after }} />}
        </div>
        <button
          type="button"
          class="btn btn-ghost"
          onClick={() => editCaptionList({ type: "add" })}
        >
          + Add Text
        </button>
        <button type="button" class="btn btn-primary" disabled={exporting} onClick={startExport}>
          {exporting ? "Exporting..." : "Export PNG"}
        </button>
        {exportError && (
          <p class="export-error" role="alert">
            {exportError}
          </p>
        )}
      </div>
      <div class="panel preview-panel">
        {media?.kind === "video" ? (
          // A video's preview has its timeline under it, the two centred as one column.
          <div class="preview-column">
            {preview}
            <CaptionTimeline
              video={video}
              overlays={overlays}
              selectedIndex={selectedIndex}
              select={(index) => dispatch({ type: "select", index })}
              retime={(index, span) => dispatch({ type: "update", index, changes: span })}
            />
          </div>
        ) : (
          preview
        )}
      </div>
    </div>
  );
}

/**
 * The bars of the captions that hold the video's current time, following every frame: the
 * others keep their places with no text, so they draw no bar and offer no handle.
 */
function TimedBars({
  video,
  overlays,
  ...bars
}: Omit<PreviewBarsProps, "layouts"> & { video: HTMLVideoElement | null }) {
  const ms = useVideoTime(video);
  const shown = captionsAt(overlays, ms);
  return <PreviewBars overlays={shown} layouts={captionLayouts(shown, bars.size)} {...bars} />;
}

interface OverlayCardProps {
  index: number;
  overlay: Overlay;
  /** What the export will lose of this caption. */
  notes: readonly string[];
  active: boolean;
  dispatch: (action: CaptionAction) => void;
  /** Removes this card and moves the keyboard to the card selected after it. */
  remove: () => void;
  /** Over a video: the player's time in milliseconds, for the card's times; null otherwise. */
  playerTime: (() => number) | null;
  fonts?: FontLister;
}

// The text field, the slider and the remove button act on their own caption without selecting
// its card; only a click elsewhere on the card selects it.
const keepFromCard = (event: Event) => event.stopPropagation();

function OverlayCard({
  index,
  overlay,
  notes,
  active,
  dispatch,
  remove,
  playerTime,
  fonts,
}: OverlayCardProps) {
  const number = index + 1;
  const [styling, setStyling] = useState(false);
  const notesId = `caption-${number}-notes`;
  const counted = overlay.text.length >= TEXT_COUNT_FROM;
  const onText = (event: JSX.TargetedEvent<HTMLInputElement>) =>
    dispatch({ type: "update", index, changes: { text: event.currentTarget.value } });
  const onPosition = (event: JSX.TargetedEvent<HTMLInputElement>) =>
    dispatch({ type: "update", index, changes: { position: event.currentTarget.valueAsNumber } });
  const onRemove = (event: MouseEvent) => {
    event.stopPropagation();
    remove();
  };

  return (
    <div
      data-card={index}
      class={active ? "overlay-card overlay-card--active" : "overlay-card"}
      aria-current={active ? "true" : undefined}
      onClick={() => dispatch({ type: "select", index })}
    >
      <div class="overlay-card-header">
        <span class="overlay-card-label">TEXT {number}</span>
        {index > 0 && (
          <button
            type="button"
            class="overlay-card-delete"
            title="Remove"
            aria-label={`Remove caption ${number}`}
            onClick={onRemove}
          >
            <TrashIcon />
          </button>
        )}
      </div>
      <input
        type="text"
        class="field-input"
        maxLength={TEXT_MAX_LENGTH}
        placeholder="Caption text..."
        aria-label={`Caption ${number} text`}
        aria-describedby={notes.length > 0 ? notesId : undefined}
        value={overlay.text}
        onInput={onText}
        onClick={keepFromCard}
      />
      {(counted || notes.length > 0) && (
        <div class="overlay-card-meta">
          <span class="overlay-card-notes" id={notesId}>
            {notes.map((note) => (
              <span key={note} class="overlay-card-note">
                {note}
              </span>
            ))}
          </span>
          {counted && (
            <span class="overlay-card-count">
              {overlay.text.length} / {TEXT_MAX_LENGTH}
            </span>
          )}
        </div>
      )}
      <div class="slider-row">
        <span class="slider-label">Position</span>
        <span class="slider-label">{overlay.position}%</span>
      </div>
      <input
        type="range"
        min={MIN_POSITION}
        max={MAX_POSITION}
        step={1}
        aria-label={`Caption ${number} position`}
        aria-valuetext={`${overlay.position}%`}
        value={overlay.position}
        onInput={onPosition}
        onClick={keepFromCard}
      />
      {playerTime && (
        <CaptionTimeFields
          number={number}
          overlay={overlay}
          playerTime={playerTime}
          change={(changes) => dispatch({ type: "update", index, changes })}
        />
      )}
      <button
        type="button"
        class="overlay-card-style-toggle"
        aria-label={`Caption ${number} style`}
        aria-expanded={styling ? "true" : "false"}
        aria-controls={styling ? `caption-${number}-style` : undefined}
        onClick={(event) => {
          event.stopPropagation();
          setStyling(!styling);
        }}
      >
        <span class="overlay-card-style-caret" aria-hidden="true">
          {styling ? "▾" : "▸"}
        </span>
        <span>Style</span>
        <span class="overlay-card-style-name" aria-hidden="true">
          {styleSummary(overlay.style)}
        </span>
      </button>
      {styling && (
        <CaptionStyleSection
          number={number}
          style={overlay.style}
          text={overlay.text}
          fonts={fonts}
          change={(changes) => dispatch({ type: "restyle", index, changes })}
          applyToAll={() => dispatch({ type: "styleAll", style: overlay.style })}
        />
      )}
    </div>
  );
}

/** What the collapsed style button shows of the look: its preset's name, or "Custom". */
function styleSummary(style: CaptionStyle | undefined): string {
  return presetOf(style)?.name ?? CUSTOM_PRESET_NAME;
}

function TrashIcon() {
  return (
    <svg
      width="14"
      height="14"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="2"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      <path d="M3 6h18M8 6V4a2 2 0 0 1 2-2h4a2 2 0 0 1 2 2v2M19 6l-1 14a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2L5 6M10 11v6M14 11v6" />
    </svg>
  );
}
