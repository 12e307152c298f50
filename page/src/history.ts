// The undo history of the editor: every edit of the document is a step that can be taken back
// and done again. A run of edits of one kind (typing into one caption, dragging one slider)
// joins the step it follows until the user pauses, so one undo takes back one burst of typing
// rather than one letter.

/** How long a pause must be for the next keystroke of the same kind to start a new step. */
export const COALESCE_PAUSE_MS = 1000;

/** Steps kept behind the present; older ones are forgotten. */
export const HISTORY_LIMIT = 200;

export interface History<T> {
  /** Oldest first; the last one is what an undo returns to. */
  readonly past: readonly T[];
  readonly present: T;
  /** Nearest first: what a redo brings back. */
  readonly future: readonly T[];
  /** The kind of the edit that made `present`, while later edits of that kind may join it. */
  readonly group: string | null;
  /** When that edit was made (milliseconds, any clock that only moves forward). */
  readonly groupAt: number;
}

export function startHistory<T>(present: T): History<T> {
  return { past: [], present, future: [], group: null, groupAt: 0 };
}

/** How an edit may join the one before it. */
export interface Coalesce {
  /** Edits with the same key, each within the pause of the one before, form one step. */
  readonly key: string;
  readonly at: number;
}

/**
 * Makes `next` the present. A new step, unless it joins the edit that made the present (same
 * key, no pause between). Either way nothing is left to redo. An edit that changes nothing
 * leaves the history as it was.
 */
export function record<T>(history: History<T>, next: T, coalesce?: Coalesce): History<T> {
  if (next === history.present) return history;
  const joins =
    coalesce !== undefined &&
    history.group === coalesce.key &&
    coalesce.at - history.groupAt < COALESCE_PAUSE_MS &&
    history.past.length > 0;
  const past = joins ? history.past : [...history.past, history.present].slice(-HISTORY_LIMIT);
  return {
    past,
    present: next,
    future: [],
    group: coalesce?.key ?? null,
    groupAt: coalesce?.at ?? 0,
  };
}

/**
 * Changes the present without a step of its own (what an undo would not take back, such as
 * which card is selected); ends the running burst.
 */
export function replacePresent<T>(history: History<T>, present: T): History<T> {
  if (present === history.present) return history;
  return { ...history, present, group: null };
}

export function canUndo(history: History<unknown>): boolean {
  return history.past.length > 0;
}

export function canRedo(history: History<unknown>): boolean {
  return history.future.length > 0;
}

export function undo<T>(history: History<T>): History<T> {
  if (!canUndo(history)) return history;
  const past = history.past.slice(0, -1);
  const present = history.past[history.past.length - 1];
  return { past, present, future: [history.present, ...history.future], group: null, groupAt: 0 };
}

export function redo<T>(history: History<T>): History<T> {
  if (!canRedo(history)) return history;
  const [present, ...future] = history.future;
  return { past: [...history.past, history.present], present, future, group: null, groupAt: 0 };
}

/** Every state the history can still reach, the present first. */
export function reachable<T>(history: History<T>): T[] {
  return [history.present, ...history.past, ...history.future];
}
