// The document's life around the editor: opening pictures, videos and projects, saving, the
// title's unsaved mark, autosave, restoring after a crash, and the commands that reach the page
// from the host's menu and from keys (undo and redo outside the text fields).

import {
  askToSave,
  autosaveProject,
  openDialog,
  readProject,
  recoveredProject,
  saveDialog,
  saveProject,
  setDocumentState,
} from "./bridge";
import { initialDocument, type EditorDocument, type EditorHandle } from "./editor";
import { pickerExtensions, selectionForPath, takePath } from "./intake";
import { lastPathComponent } from "./model";
import {
  contentOf,
  documentOf,
  isProjectPath,
  PROJECT_EXTENSION,
  PROJECT_FILTER,
  projectName,
  readOpenedProject,
  type OpenedProject,
} from "./project";

/** The host's menu items and keys reach the page as this event; its detail names the command. */
export const COMMAND_EVENT = "quorvex:command";
/** The notice of a file opened from outside the window (also a project). */
const OPEN_FILE_EVENT = "quorvex:open-file";

/** How long after the last change unsaved work is written for recovery. */
export const AUTOSAVE_DELAY_MS = 1500;

export interface CommandDetail {
  command: string;
  /** Left by the page for the host: settles when the command has ended (true: it succeeded). */
  result?: Promise<boolean>;
}

export interface SessionOptions {
  /** Tells the host of a change of name or unsaved state; by default the host's command. */
  setState?: (name: string | null, dirty: boolean) => Promise<void>;
  autosave?: (project: unknown) => Promise<void>;
}

function inTextField(): boolean {
  const element = document.activeElement;
  if (element instanceof HTMLTextAreaElement) return true;
  if (element instanceof HTMLInputElement)
    return !["range", "checkbox", "radio", "button", "submit", "file", "color"].includes(
      element.type,
    );
  return element instanceof HTMLElement && element.isContentEditable;
}

const mediaFilter = { name: "Supported media", extensions: [...pickerExtensions] };

export class Session {
  /** Where the document was saved or opened from; null while untitled. */
  path: string | null = null;
  private dirty = false;
  // The host's title starts as that of an untitled document without changes.
  private reported: string | null = JSON.stringify([null, false]);
  private autosaveTimer: ReturnType<typeof setTimeout> | undefined;
  private autosaved = false;
  // One dialog-led command at a time: a second Ctrl+S while the save dialog is up starts nothing.
  private busy: Promise<boolean> | null = null;

  constructor(
    private readonly editor: EditorHandle,
    private readonly options: SessionOptions,
  ) {}

  get name(): string | null {
    return this.path === null ? null : projectName(this.path);
  }

  /** After every change of the document or of its saved state. */
  changed(dirty: boolean): void {
    this.dirty = dirty;
    this.report();
    clearTimeout(this.autosaveTimer);
    // Autosave only while something is unsaved; a saved document needs no recovery file.
    if (!dirty && !this.autosaved) return;
    this.autosaveTimer = setTimeout(() => {
      this.autosaveTimer = undefined;
      const content = this.dirty ? contentOf(this.editor.document()) : null;
      this.autosaved = content !== null;
      void (this.options.autosave ?? autosaveProject)(content).catch(() => {
        // The recovery file could not be written: the work itself is still on screen.
      });
    }, AUTOSAVE_DELAY_MS);
  }

  private report(): void {
    const key = JSON.stringify([this.name, this.dirty]);
    if (key === this.reported) return;
    this.reported = key;
    void (this.options.setState ?? setDocumentState)(this.name, this.dirty).catch(() => {});
  }

  /** Runs a command the host or a key asked for. Undefined: the page leaves it to the host. */
  run(command: string): Promise<boolean> | boolean | undefined {
    switch (command) {
      case "undo":
        // Inside a text field the field's own undo applies, which the host runs.
        return inTextField() ? undefined : this.editor.undo();
      case "redo":
        return inTextField() ? undefined : this.editor.redo();
      case "export-png":
        this.editor.startExport();
        return true;
      case "open":
        return this.once(() => this.open());
      case "save":
        return this.once(() => this.save(false));
      case "save-as":
        return this.once(() => this.save(true));
      case "restore":
        return this.once(() => this.restore());
      default:
        return undefined;
    }
  }

  private once(work: () => Promise<boolean>): Promise<boolean> {
    if (this.busy) return this.busy;
    const running = work()
      .catch(() => false)
      .finally(() => {
        this.busy = null;
      });
    this.busy = running;
    return running;
  }

  /** "Open…": a picture, a video or a project. */
  async open(): Promise<boolean> {
    const chosen = await openDialog({
      multiple: false,
      directory: false,
      filters: [
        {
          name: "Pictures, videos and projects",
          extensions: [...pickerExtensions, PROJECT_EXTENSION],
        },
      ],
    });
    if (typeof chosen !== "string") return false;
    if (isProjectPath(chosen)) return this.openProject(chosen);
    // A picture or video, taken as a pick in the drop zone is (a step an undo takes back).
    await takePath(chosen, this.editor);
    return true;
  }

  /** A project handed over from outside the window (Open With, a second launch, Open Recent). */
  openFromOutside(path: string): Promise<boolean> {
    return this.once(() => this.openProject(path));
  }

  /** Opens the project at a path the host admitted. The host shows what is wrong with a bad one. */
  async openProject(path: string): Promise<boolean> {
    const opened = readOpenedProject(await readProject(path));
    if (!opened || !(await this.mayReplace())) return false;
    const document = await this.documentFor(opened);
    this.path = path;
    this.editor.loadDocument(document);
    return true;
  }

  private async documentFor(opened: OpenedProject): Promise<EditorDocument> {
    const { project } = opened;
    if (!project.media) return documentOf(project, null);
    if (opened.media !== "missing")
      return documentOf(project, await selectionForPath(project.media.path, opened.mediaSize));
    // The media moved: ask for it again rather than failing; without it the captions still open.
    const located = await openDialog({
      title: `Locate \u201c${lastPathComponent(project.media.path)}\u201d`,
      multiple: false,
      directory: false,
      filters: [mediaFilter],
    });
    const media = typeof located === "string" ? await selectionForPath(located) : null;
    return documentOf(project, media);
  }

  /**
   * Before another document takes the window's place: unsaved work is saved first, or let go,
   * as the user answers; false when the user cancelled (or the save did not happen).
   */
  private async mayReplace(): Promise<boolean> {
    if (!this.dirty) return true;
    const answer = await askToSave(this.name ?? "Untitled");
    if (answer === "discard") return true;
    return answer === "save" && (await this.save(false));
  }

  /** "Save" (in place once the document has a file) or "Save As…". True once written. */
  async save(as: boolean): Promise<boolean> {
    let path = as ? null : this.path;
    if (path === null) {
      path = await saveDialog({
        defaultPath: `${this.name ?? "Untitled"}.${PROJECT_EXTENSION}`,
        filters: [PROJECT_FILTER],
      });
      if (typeof path !== "string") return false;
    }
    // What is written is the document as it stood when the save began.
    const document = this.editor.document();
    await saveProject(path, contentOf(document));
    // The redraw that follows reports the new name and state to the host.
    this.path = path;
    this.editor.markSaved(document);
    return true;
  }

  /** The work of a run that ended without saving it, once the user chose to restore it. */
  async restore(): Promise<boolean> {
    const opened = readOpenedProject(await recoveredProject());
    if (!opened || !(await this.mayReplace())) return false;
    this.editor.loadDocument(await this.documentFor(opened));
    // Restored work is unsaved until the user saves it somewhere.
    this.path = null;
    this.editor.markSaved(initialDocument);
    return true;
  }
}

/** Connects a session to the host's commands, the keys and files opened from outside. */
export function attachSession(session: Session): () => void {
  const onCommand = (event: Event) => {
    const detail = (event as CustomEvent<CommandDetail>).detail;
    if (!detail || typeof detail.command !== "string") return;
    const outcome = session.run(detail.command);
    if (outcome === undefined) return;
    event.preventDefault();
    detail.result = Promise.resolve(outcome);
  };
  // Without the host's menu (or when its keys reach the page), undo and redo outside the text
  // fields come from here; inside a field the field's own undo applies.
  const onKey = (event: KeyboardEvent) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey || event.defaultPrevented) return;
    const key = event.key.toLowerCase();
    const command = key === "z" ? (event.shiftKey ? "redo" : "undo") : key === "y" ? "redo" : null;
    if (!command || session.run(command) === undefined) return;
    event.preventDefault();
  };
  const onOpenFile = (event: Event) => {
    const path = (event as CustomEvent<unknown>).detail;
    if (typeof path !== "string" || !isProjectPath(path)) return;
    event.preventDefault();
    void session.openFromOutside(path);
  };
  window.addEventListener(COMMAND_EVENT, onCommand);
  document.addEventListener("keydown", onKey);
  window.addEventListener(OPEN_FILE_EVENT, onOpenFile);
  return () => {
    window.removeEventListener(COMMAND_EVENT, onCommand);
    document.removeEventListener("keydown", onKey);
    window.removeEventListener(OPEN_FILE_EVENT, onOpenFile);
  };
}
