// CaptionEditor: the page's one view. It owns the editor state and draws the whole interface
// from it. Taking in media and exporting live in their own modules and reach the state only
// through the `EditorHandle` that the view hands them.

import type { JSX } from "preact";
import { useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from "preact/hooks";
import { PreviewBars } from "./captions";
import { formatFileSize, lastPathComponent, type Overlay } from "./model";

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
}

export const INITIAL_OVERLAY: Overlay = { text: "night one in miami", position: 50 };
export const MIN_POSITION = 5;
export const MAX_POSITION = 95;
const POSITION_STEP_ON_ADD = 15;
export const TEXT_MAX_LENGTH = 180;
export const TOAST_DURATION_MS = 4200;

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
  /** The captions and media as they stand now; the export captures these at its start. */
  current(): { overlays: readonly Overlay[]; media: MediaSelection | null };
  /** Installs a new selection, releasing the object URL of the one it replaces if the page made it. */
  replaceMedia(selection: MediaSelection): void;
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

  // Intake and export finish asynchronously, after later renders; they read and compare against
  // these refs so they always see the latest values rather than those of the render that
  // started them.
  const live = useRef({ captions, media, exporting, picking: false });
  live.current.captions = captions;
  const toastTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const overlayList = useRef<HTMLDivElement>(null);
  // Set by an add or a removal: once the view has redrawn, the keyboard goes to the card that
  // is then selected.
  const focusSelected = useRef(false);

  const editor = useMemo<EditorHandle>(
    () => ({
      current: () => ({ overlays: live.current.captions.overlays, media: live.current.media }),
      replaceMedia(selection) {
        const previous = live.current.media;
        if (previous?.revokePreviewUrl && previous.previewUrl !== selection.previewUrl) {
          URL.revokeObjectURL(previous.previewUrl);
        }
        live.current.media = selection;
        setMedia(selection);
      },
      setDragOver,
      setExporting(active) {
        live.current.exporting = active;
        setExporting(active);
      },
      showExportToast(path) {
        clearTimeout(toastTimer.current);
        setExportToast({ path });
        toastTimer.current = setTimeout(() => {
          toastTimer.current = undefined;
          setExportToast(null);
        }, TOAST_DURATION_MS);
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

  const startExport = () => {
    // The disabled button is the guard users see; this one also covers a second click that
    // arrives before the view has redrawn the button as disabled.
    if (live.current.exporting) return;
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

  const { overlays, selectedIndex } = captions;
  const dropZoneClass =
    "file-drop" + (dragOver ? " file-drop--active" : "") + (media ? " file-drop--has-file" : "");

  return (
    <div class="app-layout">
      {exportToast && (
        <div class="export-toast" role="status" aria-live="polite">
          <div class="export-toast__title">Export complete</div>
          <div class="export-toast__message">Hey your files have been exported successfully.</div>
          <div class="export-toast__path">{lastPathComponent(exportToast.path)}</div>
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
          onClick={startPick}
          onKeyDown={onDropZoneKey}
          onDragOver={(event) => services.dragOver(event, editor)}
          onDragLeave={(event) => services.dragLeave(event, editor)}
          onDrop={(event) => services.acceptDrop(event, editor)}
        >
          {media ? (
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
      </div>
      <div class="panel preview-panel">
        <div class="preview-container">
          {media?.kind === "image" && (
            <img class="preview-media" alt="Preview" src={media.previewUrl} />
          )}
          {media?.kind === "video" && (
            // "metadata", not the engine's default: a fully preloaded video is buffered on disk by
            // a GStreamer element whose two waiting threads race on one timer, and the web process
            // then dies on a GLib critical. The frame shown and the seeks are the same either way.
            <video
              class="preview-media"
              controls
              preload="metadata"
              src={media.previewUrl}
              aria-label="Preview"
            />
          )}
          {!media && <div class="checkerboard" />}
          <PreviewBars overlays={overlays} />
        </div>
      </div>
    </div>
  );
}

interface OverlayCardProps {
  index: number;
  overlay: Overlay;
  active: boolean;
  dispatch: (action: CaptionAction) => void;
  /** Removes this card and moves the keyboard to the card selected after it. */
  remove: () => void;
}

// The text field, the slider and the remove button act on their own caption without selecting
// its card; only a click elsewhere on the card selects it.
const keepFromCard = (event: Event) => event.stopPropagation();

function OverlayCard({ index, overlay, active, dispatch, remove }: OverlayCardProps) {
  const number = index + 1;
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
        value={overlay.text}
        onInput={onText}
        onClick={keepFromCard}
      />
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
