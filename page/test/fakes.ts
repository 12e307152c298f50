// Test doubles shared by the page's suites: a recording 2D context, a scripted HostBridge and a
// scratch root for rendering the editor.

import { render, type ComponentChild } from "preact";
import { act } from "preact/test-utils";
import type { HostBridgeApi, InvokeOptions } from "../src/bridge";

// ---- canvas ---------------------------------------------------------------------------------

export interface DrawCall {
  op:
    | "fillRect"
    | "fillText"
    | "strokeText"
    | "drawImage"
    | "save"
    | "restore"
    | "clip"
    | "clearRect";
  args: unknown[];
  font: string;
  fillStyle: string;
  textAlign: string;
  textBaseline: string;
  strokeStyle: string;
  lineWidth: number;
  lineJoin: string;
  shadowColor: string;
  shadowBlur: number;
  shadowOffsetX: number;
  shadowOffsetY: number;
}

/**
 * A 2D context that records every draw call together with the state it was made in. Text is
 * measured as `charWidth` pixels per UTF-16 unit, so wrapping is predictable.
 */
export class RecordingContext {
  font = "10px sans-serif";
  fillStyle: string = "#000000";
  textAlign: string = "start";
  textBaseline: string = "alphabetic";
  strokeStyle: string = "#000000";
  lineWidth = 1;
  lineJoin: string = "miter";
  shadowColor: string = "rgba(0, 0, 0, 0)";
  shadowBlur = 0;
  shadowOffsetX = 0;
  shadowOffsetY = 0;
  readonly calls: DrawCall[] = [];

  constructor(readonly charWidth = 10) {}

  measureText(text: string): TextMetrics {
    return { width: text.length * this.charWidth } as TextMetrics;
  }
  fillRect(x: number, y: number, w: number, h: number): void {
    this.record("fillRect", [x, y, w, h]);
  }
  fillText(text: string, x: number, y: number): void {
    this.record("fillText", [text, x, y]);
  }
  strokeText(text: string, x: number, y: number): void {
    this.record("strokeText", [text, x, y]);
  }
  clearRect(x: number, y: number, w: number, h: number): void {
    this.record("clearRect", [x, y, w, h]);
  }
  drawImage(...args: unknown[]): void {
    this.record("drawImage", args);
  }
  /** The clip: only a rectangle set up with beginPath, rect and clip, between save and restore. */
  clipRect: number[] | null = null;
  private pathRect: number[] | null = null;
  save(): void {
    this.record("save", []);
  }
  restore(): void {
    this.clipRect = null;
    this.record("restore", []);
  }
  beginPath(): void {
    this.pathRect = null;
  }
  rect(x: number, y: number, w: number, h: number): void {
    this.pathRect = [x, y, w, h];
  }
  clip(): void {
    this.clipRect = this.pathRect;
    this.record("clip", this.pathRect ?? []);
  }
  /** Reads draw nothing; the export reads a pixel to make the engine draw each band now.
   * Each pixel read is [its column, its row, 7, 255] (the low bytes), so a caller that reads
   * rows from the wrong place shows; every read is recorded in `reads`. */
  readonly reads: number[][] = [];
  getImageData(x: number, y: number, w: number, h: number): ImageData {
    this.reads.push([x, y, w, h]);
    const data = new Uint8ClampedArray(w * h * 4);
    for (let row = 0; row < h; row++)
      for (let column = 0; column < w; column++)
        data.set([(x + column) & 255, (y + row) & 255, 7, 255], (row * w + column) * 4);
    return { data, width: w, height: h } as ImageData;
  }

  rects(): DrawCall[] {
    return this.calls.filter((call) => call.op === "fillRect");
  }
  texts(): DrawCall[] {
    return this.calls.filter((call) => call.op === "fillText");
  }

  private record(op: DrawCall["op"], args: unknown[]): void {
    const { font, fillStyle, textAlign, textBaseline, strokeStyle, lineWidth, lineJoin } = this;
    const { shadowColor, shadowBlur, shadowOffsetX, shadowOffsetY } = this;
    this.calls.push({
      op,
      args,
      font,
      fillStyle,
      textAlign,
      textBaseline,
      strokeStyle,
      lineWidth,
      lineJoin,
      shadowColor,
      shadowBlur,
      shadowOffsetX,
      shadowOffsetY,
    });
  }
}

/** Typed view of the fake as the real context type the drawing functions ask for. */
export function asContext(fake: RecordingContext): CanvasRenderingContext2D {
  return fake as unknown as CanvasRenderingContext2D;
}

// ---- promises ---------------------------------------------------------------------------------

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets every pending promise continuation (and Preact's debounced render) run. */
export async function settle(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
}

// ---- host bridge ----------------------------------------------------------------------------

export interface InvokeCall {
  cmd: string;
  args: unknown;
  options?: InvokeOptions;
}

type Answer = unknown | ((call: InvokeCall) => unknown);

/**
 * A HostBridge whose answers are queued per command. An answer may be a value, an Error
 * (rejects with its message, as the host does), a promise, or a function of the call.
 */
export class FakeHostBridge implements HostBridgeApi {
  readonly calls: InvokeCall[] = [];
  private readonly answers = new Map<string, Answer[]>();

  answer(cmd: string, ...answers: Answer[]): this {
    this.answers.set(cmd, [...(this.answers.get(cmd) ?? []), ...answers]);
    return this;
  }

  invoke(cmd: string, args?: unknown, options?: InvokeOptions): Promise<unknown> {
    const call: InvokeCall = { cmd, args, options };
    this.calls.push(call);
    const queue = this.answers.get(cmd);
    if (!queue?.length) return Promise.reject(`Command ${cmd} not allowed by ACL`);
    let answer = queue.shift();
    if (typeof answer === "function") answer = (answer as (c: InvokeCall) => unknown)(call);
    if (answer instanceof Error) return Promise.reject(answer.message);
    return Promise.resolve(answer);
  }

  convertFileSrc(path: string, protocol = "asset"): string {
    return `${protocol}://localhost/${encodeURIComponent(path)}`;
  }

  commands(): string[] {
    return this.calls.map((call) => call.cmd);
  }
}

export function installHostBridge(bridge: HostBridgeApi | undefined): void {
  Object.defineProperty(window, "HostBridge", { value: bridge, configurable: true });
}

// ---- rendering --------------------------------------------------------------------------------

let scratch: HTMLElement | null = null;

export function setupScratch(): HTMLElement {
  scratch = document.createElement("div");
  document.body.appendChild(scratch);
  return scratch;
}

export function teardownScratch(): void {
  if (!scratch) return;
  render(null, scratch);
  scratch.remove();
  scratch = null;
}

export function mount(node: ComponentChild, into: HTMLElement): void {
  act(() => {
    render(node, into);
  });
}

/** Dispatches an event inside act() so the view has redrawn when this returns. */
export function fire(target: Element, event: Event): Event {
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

export function click(target: Element): void {
  fire(target, new MouseEvent("click", { bubbles: true, cancelable: true }));
}

/** Sets an input's value the way typing or dragging a slider does, then sends "input". */
export function inputValue(input: HTMLInputElement, value: string): void {
  input.value = value;
  fire(input, new Event("input", { bubbles: true }));
}

// ---- editor handle ----------------------------------------------------------------------------

import type { EditorDocument, EditorHandle, MediaSelection } from "../src/editor";
import type { Overlay } from "../src/model";

/** An EditorHandle that keeps plain state and logs every change in order. */
export class FakeEditor implements EditorHandle {
  overlays: readonly Overlay[] = [{ text: "night one in miami", position: 50 }];
  media: MediaSelection | null = null;
  dragOver = false;
  exporting = false;
  toasts: string[] = [];
  exportErrors: string[] = [];
  refusals: string[] = [];
  arrivals = 0;
  readonly log: string[] = [];

  refused: { name: string; reason: string } | null = null;

  selectedIndex = 0;
  saved: EditorDocument | null = null;

  current() {
    return {
      overlays: this.overlays,
      media: this.media,
      refused: this.refused,
      selectedIndex: this.selectedIndex,
    };
  }
  document(): EditorDocument {
    return {
      captions: { overlays: this.overlays, selectedIndex: this.selectedIndex },
      media: this.media,
    };
  }
  loadDocument(document: EditorDocument): void {
    this.log.push(`load ${document.captions.overlays.length}`);
    this.overlays = document.captions.overlays;
    this.selectedIndex = document.captions.selectedIndex;
    this.media = document.media;
    this.saved = document;
  }
  markSaved(document: EditorDocument): void {
    this.log.push("saved");
    this.saved = document;
  }
  startExport(): void {
    this.log.push("startExport");
  }
  undo(): boolean {
    this.log.push("undo");
    return false;
  }
  redo(): boolean {
    this.log.push("redo");
    return false;
  }
  announceMedia(name: string): number {
    this.log.push(`announce ${name}`);
    this.media = null;
    this.refused = null;
    return ++this.arrivals;
  }
  isLatestMedia(arrival: number): boolean {
    return arrival === this.arrivals;
  }
  replaceMedia(selection: MediaSelection): void {
    this.log.push(`media ${selection.name}`);
    this.media = selection;
    this.refused = null;
  }
  refuseMedia(name: string, reason: string): void {
    this.log.push(`refuse ${name}: ${reason}`);
    this.refusals.push(`${name}: ${reason}`);
    this.media = null;
    this.refused = { name, reason };
  }
  showExportError(message: string | null): void {
    if (message === null) return;
    this.log.push(`export error ${message}`);
    this.exportErrors.push(message);
  }
  setDragOver(active: boolean): void {
    this.log.push(`dragOver ${active}`);
    this.dragOver = active;
  }
  setExporting(active: boolean): void {
    this.log.push(`exporting ${active}`);
    this.exporting = active;
  }
  showExportToast(path: string): void {
    this.log.push(`toast ${path}`);
    this.toasts.push(path);
  }
  messages: (string | null)[] = [];
  replaceCaptions(overlays: readonly Overlay[]): void {
    this.log.push(`captions ${overlays.length}`);
    this.overlays = overlays;
  }
  showMessage(message: string | null): void {
    this.messages.push(message);
  }
}
