// Entry module: mounts the editor once into #root, wired to the real intake and export.

import { render } from "preact";
import { CaptionEditor, type EditorHandle, type EditorServices } from "./editor";
import { exportPng } from "./export";
import { acceptDrop, dragLeave, dragOver, listenForOpenedFiles, pickMedia } from "./intake";
import { warmUpEncoder } from "./png_encoder";
import { EXPORT_VIDEO_EVENT, exportVideo, reportingMediaChanges } from "./video_export";
import "./styles.css";

// The PNG encoder's workers serve every export, the caption layer's too. They start, and
// compile their hot loops on their own threads, once the page has settled or as soon as a
// picture is chosen. (A layer exported before that starts them itself: it needs little of
// their code.)
const ENCODER_WARM_UP_DELAY_MS = 2000;

function prepareForPicture(editor: EditorHandle): void {
  if (editor.current().media?.kind === "image") warmUpEncoder();
}

// The host's menu item "Export Video with Captions…" works on the editor that last took in
// media: a video is chosen through a drop, a pick or an opened file, which all hand it over.
let mediaEditor: EditorHandle | null = null;
const watched = (editor: EditorHandle) => reportingMediaChanges((mediaEditor = editor));

const services: EditorServices = {
  dragOver,
  dragLeave,
  acceptDrop(event, editor) {
    const watchedEditor = watched(editor);
    acceptDrop(event, watchedEditor);
    prepareForPicture(watchedEditor);
  },
  async pickMedia(editor) {
    const watchedEditor = watched(editor);
    await pickMedia(watchedEditor);
    prepareForPicture(watchedEditor);
  },
  exportPng,
  // A file opened from outside is taken in like a pick.
  listenForOpenedFiles: (editor) => listenForOpenedFiles(watched(editor)),
};

window.addEventListener(EXPORT_VIDEO_EVENT, () => {
  if (mediaEditor) void exportVideo(mediaEditor);
});

const root = document.getElementById("root");
if (!root) throw new Error("the page has no #root element to mount the editor into");
render(<CaptionEditor services={services} />, root);
setTimeout(warmUpEncoder, ENCODER_WARM_UP_DELAY_MS);
