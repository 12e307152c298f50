// The stages of an export on the page's performance timeline (`performance.mark`), where the
// export benchmark reads them to show where the time goes. Each export starts a fresh one.

/** Drops the marks of the last export and marks the start of this one. */
export function startTimeline(name: string): void {
  performance.clearMarks();
  mark(name);
}

/** Marks the end of a stage; `detail` carries figures measured elsewhere (in a worker). */
export function mark(name: string, detail?: unknown): void {
  performance.mark(name, detail === undefined ? undefined : { detail });
}
