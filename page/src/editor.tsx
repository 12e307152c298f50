// CaptionEditor: the page's one view. It owns the editor state and draws the whole interface
// from it. Taking in media and exporting live in their own modules and reach the state only
// through the `EditorHandle` that the view hands them.

import type { JSX } from "preact";
import { useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from "preact/hooks";
import type { CaptionLayout } from "./captions";
import { cannotOpen } from "./media_check";
import {
  formatFileSize,
  lastPathComponent,
  MAX_POSITION,
  MIN_POSITION,
  type Overlay,
} from "./model";
import { captionLayouts, PreviewBars, type Size } from "./preview_bars";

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
  | { type: "update"; index: number; changes: Partial<Overlay> };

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
    case "update": {
      const { index, changes } = action;
      if (index < 0 || index >= overlays.length) return state;
      const updated = overlays.map((overlay, i) =>
        i === index ? { ...overlay, ...changes } : overlay,
      );
      return { overlays: updated, selectedIndex };
    }
  }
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
  };
  /**
   * A new file is on its way (named `name`): the old preview goes at once and the drop zone
   * shows the name as busy. Returns the arrival's number, for `isLatestMedia`.
   */
  announceMedia(name: string): number;
  /** False once a later file was announced: a slow arrival must not replace a newer one. */
  isLatestMedia(arrival: number): boolean;
  /**
   * Installs a new selection, releasing the object URL of the one it replaces if the page made
   * it. The drop zone stays busy until the preview shows it.
   */
  replaceMedia(selection: MediaSelection): void;
  /** The file named `name` cannot be taken: the drop zone says so, with `reason`. */
  refuseMedia(name: string, reason: string): void;
  /** A message under the export button (null: none) for an export that wrote nothing. */
  showExportError(message: string | null): void;
  setDragOver(active: boolean): void;
  setExporting(active: boolean): void;
  /** Shows the completion notice for `path` and (re)starts its timer. */
  showExportToast(path: string): void;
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
  const [captions, dispatch] = useReducer(editCaptions, initialCaptionState);
  const [media, setMedia] = useState<MediaSelection | null>(null);
  const [dragOver, setDragOver] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [exportToast, setExportToast] = useState<ExportToast | null>(null);
  const [intake, setIntake] = useState<IntakeStatus | null>(null);
  // The export's size of the media on screen: known once the preview has shown it.
  const [mediaSize, setMediaSize] = useState<Size | null>(null);
  const [exportError, setExportError] = useState<string | null>(null);

  // Intake and export finish asynchronously, after later renders; they read and compare against
  // these refs so they always see the latest values rather than those of the render that
  // started them.
  const live = useRef({
    captions,
    media,
    exporting,
    picking: false,
    arrival: 0,
    refused: null as { name: string; reason: string } | null,
  });
  live.current.captions = captions;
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

  // The object URL of a dropped file goes with the file, once something else takes its place.
  const release = (next: MediaSelection | null) => {
    const previous = live.current.media;
    if (previous?.revokePreviewUrl && previous.previewUrl !== next?.previewUrl) {
      URL.revokeObjectURL(previous.previewUrl);
    }
  };

  const editor = useMemo<EditorHandle>(
    () => ({
      current: () => ({
        overlays: live.current.captions.overlays,
        media: live.current.media,
        refused: live.current.refused,
      }),
      announceMedia(name) {
        release(null);
        live.current.refused = null;
        live.current.media = null;
        setMedia(null);
        setMediaSize(null);
        setIntake({ name, busy: true, problem: null });
        return ++live.current.arrival;
      },
      isLatestMedia: (arrival) => arrival === live.current.arrival,
      replaceMedia(selection) {
        release(selection);
        live.current.refused = null;
        live.current.media = selection;
        setMedia(selection);
        setMediaSize(null);
        setIntake({ name: selection.name, busy: true, problem: null });
      },
      refuseMedia(name, reason) {
        release(null);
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
    }),
    [],
  );

  useEffect(() => () => clearTimeout(toastTimer.current), []);
  useEffect(() => services.listenForOpenedFiles?.(editor), []);

  // Right after the redraw, before the next paint, so the card shows up already focused.
  useLayoutEffect(() => {
    if (!focusSelected.current) return;
    focusSelected.current = false;
    const card = overlayList.current?.children[captions.selectedIndex];
    const field = card?.querySelector<HTMLInputElement>(".field-input");
    if (!card || !field) return;
    // The whole card, not just its field, comes into view; then the field takes the keys.
    card.scrollIntoView({ block: "nearest" });
    field.focus({ preventScroll: true });
  }, [captions]);

  const editCaptionList = (action: CaptionAction) => {
    // Only a change redraws the view and so reaches the effect above.
    if (editCaptions(live.current.captions, action) === live.current.captions) return;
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
    overlayList.current?.children[index]?.scrollIntoView({ block: "nearest" });
  };

  const startExport = () => {
    // The disabled button is the guard users see; this one also covers a second click that
    // arrives before the view has redrawn the button as disabled.
    if (live.current.exporting) return;
    setExportError(null);
    void services.exportPng(editor);
  };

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
  const layouts = captionLayouts(overlays, barsSize);
  const busy = intake?.busy === true;
  const dropZoneClass =
    "file-drop" +
    (dragOver ? " file-drop--active" : "") +
    (media || intake ? " file-drop--has-file" : "") +
    (intake?.problem != null ? " file-drop--refused" : "");
  const mediaClass = ready ? "preview-media" : "preview-media preview-media--pending";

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
        <div class="overlay-list" ref={overlayList}>
          {overlays.map((overlay, index) => (
            <OverlayCard
              key={index}
              index={index}
              overlay={overlay}
              notes={captionNotes(layouts[index])}
              active={index === selectedIndex}
              dispatch={dispatch}
              remove={() => editCaptionList({ type: "remove", index })}
            />
          ))}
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
        <div class="preview-container">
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
              class={mediaClass}
              controls
              preload="metadata"
              src={media.previewUrl}
              aria-label="Preview"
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
          <PreviewBars
            overlays={overlays}
            layouts={layouts}
            size={barsSize}
            overVideo={media?.kind === "video"}
            onSelect={(index) => selectFromPreview(index)}
            onMove={(index, position) => dispatch({ type: "update", index, changes: { position } })}
          />
        </div>
      </div>
    </div>
  );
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
}

// The text field, the slider and the remove button act on their own caption without selecting
// its card; only a click elsewhere on the card selects it.
const keepFromCard = (event: Event) => event.stopPropagation();

function OverlayCard({ index, overlay, notes, active, dispatch, remove }: OverlayCardProps) {
  const number = index + 1;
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
    </div>
  );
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
