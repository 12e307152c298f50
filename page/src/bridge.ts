// The only module that touches the host's global `HostBridge`. Everything else in the page goes
// through the typed wrappers below, so the command names and argument shapes live in one place.

export interface InvokeOptions {
  headers?: Record<string, string>;
}

export interface HostBridgeApi {
  invoke(cmd: string, args?: unknown, options?: InvokeOptions): Promise<unknown>;
  convertFileSrc(path: string, protocol?: string): string;
}

declare global {
  interface Window {
    readonly HostBridge?: HostBridgeApi;
  }
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogSettings {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: FileFilter[];
}

export interface SaveDialogSettings {
  defaultPath?: string;
  filters?: FileFilter[];
}

/** The part of the host's metadata record that the page reads. */
export interface FileMetadata {
  size: number;
}

function hostBridge(): HostBridgeApi {
  const bridge = window.HostBridge;
  // Outside the host window (a plain browser tab) there is no bridge; callers treat the thrown
  // error like any refused command.
  if (!bridge) throw new Error("HostBridge is not available");
  return bridge;
}

// `async` so that a missing bridge turns into a rejected promise rather than a synchronous throw.
async function invoke(cmd: string, args?: unknown, options?: InvokeOptions): Promise<unknown> {
  return hostBridge().invoke(cmd, args, options);
}

/** Native open dialog: null on cancel, one path, or a list of paths when `multiple` was set. */
export async function openDialog(options: OpenDialogSettings): Promise<string | string[] | null> {
  return (await invoke("plugin:dialog|open", { options })) as string | string[] | null;
}

/** Native save dialog: null on cancel, else the chosen path. */
export async function saveDialog(options: SaveDialogSettings): Promise<string | null> {
  return (await invoke("plugin:dialog|save", { options })) as string | null;
}

/** Metadata of a path that a dialog returned. */
export async function stat(path: string): Promise<FileMetadata> {
  const metadata = (await invoke("plugin:fs|stat", { path })) as FileMetadata | null;
  if (typeof metadata?.size !== "number") throw new Error("metadata without a size");
  return metadata;
}

/**
 * Replaces the whole content of `path` with `data`. The bytes travel as the raw request body, so
 * the path goes in a header, percent-encoded because header values must stay ASCII.
 */
export async function writeFile(path: string, data: Uint8Array): Promise<void> {
  await invoke("plugin:fs|write_file", data, {
    // No write settings: the host applies its defaults (replace the content, create the file
    // when new, mode 0666).
    headers: { path: encodeURIComponent(path) },
  });
}

/** Opens the file manager on `path` (a path a dialog returned), the file selected. */
export async function showInFolder(path: string): Promise<void> {
  await invoke("plugin:opener|reveal_item_in_dir", { paths: [path] });
}

/** URL under which the web view can load a local file that a dialog returned. */
export function convertFileSrc(path: string): string {
  return hostBridge().convertFileSrc(path, "asset");
}

/** The chosen video as the host can find it: a picked file's path, or a dropped file's name and size. */
export type VideoSource = { path: string } | { name: string; size: number };

/** Tells the host which video the page has chosen (null: none), for its export menu item. */
export async function setVideoSource(source: VideoSource | null): Promise<void> {
  await invoke("plugin:video|set_source", { source });
}

/**
 * Has the host burn `layer` (a head and the painted rows, see caption_layer.ts) into the chosen
 * video and save the result at `path`, a path the save dialog returned. Resolves once the file
 * is in place.
 */
export async function exportVideo(path: string, layer: Uint8Array): Promise<void> {
  await invoke("plugin:video|export", layer, { headers: { path: encodeURIComponent(path) } });
}

/** Reads the project at a path the host admitted; the host says what is wrong with a bad one. */
export async function readProject(path: string): Promise<unknown> {
  return invoke("plugin:project|read", { path });
}

/** Writes the project at a path the save dialog returned (or the one it was opened from). */
export async function saveProject(path: string, project: unknown): Promise<void> {
  await invoke("plugin:project|save", { path, project });
}

/** Keeps unsaved work where the next start finds it after a crash; null: nothing is unsaved. */
export async function autosaveProject(project: unknown): Promise<void> {
  await invoke("plugin:project|autosave", { project });
}

/** What the window's title and its close question say: the project's name, and unsaved work. */
export async function setDocumentState(name: string | null, dirty: boolean): Promise<void> {
  await invoke("plugin:project|set_state", { name, dirty });
}

/** Asks whether to save unsaved work before other work replaces it: "save", "discard", "cancel". */
export async function askToSave(name: string): Promise<string> {
  return String(await invoke("plugin:project|ask_to_save", { name }));
}

/** The work of an earlier run that the user chose to restore, as an opened project (or null). */
export async function recoveredProject(): Promise<unknown> {
  return invoke("plugin:project|recovered", {});
}

/** The bytes of a subtitle file (.srt or .vtt) that the open dialog returned. */
export async function readSubtitleFile(path: string): Promise<Uint8Array> {
  const bytes = await invoke("plugin:subtitles|read", { path });
  if (!(bytes instanceof ArrayBuffer)) throw new Error("the host sent no bytes");
  return new Uint8Array(bytes);
}

/**
 * The font families installed on this system that cover every character of `text` but white
 * space, sorted without regard to case ("" lists them all): what a caption's style offers for
 * its script.
 */
export async function fontFamilies(text: string): Promise<string[]> {
  const names = await invoke("plugin:fonts|families", { text });
  if (!Array.isArray(names) || !names.every((name) => typeof name === "string"))
    throw new Error("the host sent no list of font families");
  return names as string[];
}
