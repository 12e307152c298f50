// Entry module: mounts the editor once into #root, wired to the real intake and export.

import { render } from "preact";
import {
  CaptionEditor,
  type EditorHandle,
  type EditorServices,
  type MediaSelection,
} from "./editor";
import { exportPng } from "./export";
import { fontFamilies, setVideoSource, showInFolder } from "./bridge";
import { acceptDrop, dragLeave, dragOver, listenForOpenedFiles, pickMedia } from "./intake";
import { inspectPreview } from "./media_check";
import { warmUpEncoder } from "./png_encoder";
import { attachSession, Session } from "./session";
import {
  EXPORT_VIDEO_EVENT,
  exportVideo,
  reportingMediaChanges,
  videoSourceOf,
} from "./video_export";
import {
  EXPORT_SUBTITLES_EVENT,
  exportSubtitles,
  IMPORT_SUBTITLES_EVENT,
  importSubtitles,
} from "./subtitle_files";
import "./styles.css";

// The PNG encoder's workers serve every export, the caption layer's too. They start, and
// compile their hot loops on their own threads, once the page has settled or once a chosen
// picture is on screen, never while one is on its way there: a picture the host converts first
// (HEIC) is decoded while the page waits, and the warm-up would take cores from that. (A layer
// exported before that starts them itself: it needs little of their code.)
const ENCODER_WARM_UP_DELAY_MS = 2000;

// The preview's picture has arrived and is decoded (or failed to arrive): load events do not
// bubble, but they pass the document on their way down.
function onPreviewSettled(event: Event): void {
  const image = event.target;
  if (!(image instanceof HTMLImageElement) || !image.matches("img.preview-media")) return;
  image.decode().then(warmUpEncoder, warmUpEncoder);
}
document.addEventListener("load", onPreviewSettled, true);
document.addEventListener("error", onPreviewSettled, true);

// The host's menu item "Export Video with Captions…" works on the editor that last took in
// media: a video is chosen through a drop, a pick or an opened file, which all hand it over.
let mediaEditor: EditorHandle | null = null;
// The media the host was last told of: an undo, a redo or an opened project changes it too.
let reportedMedia: MediaSelection | null = null;
let session: Session | null = null;
const watched = (editor: EditorHandle): EditorHandle => {
  const reporting = reportingMediaChanges((mediaEditor = editor));
  const noVideo = () =>
    void setVideoSource(null).catch(() => {
      // Refused: the menu item stays as it was; the next selection tells the host again.
    });
  // The old video leaves the preview as soon as another file is chosen, and with it the menu's
  // export, also when the new file never arrives.
  return {
    ...reporting,
    replaceMedia(selection) {
      reportedMedia = selection;
      reporting.replaceMedia(selection);
    },
    announceMedia(name) {
      reportedMedia = null;
      noVideo();
      return reporting.announceMedia(name);
    },
    refuseMedia(name, reason) {
      reportedMedia = null;
      noVideo();
      reporting.refuseMedia(name, reason);
    },
  };
};

const services: EditorServices = {
  dragOver,
  dragLeave,
  acceptDrop(event, editor) {
    acceptDrop(event, watched(editor));
  },
  pickMedia: (editor) => pickMedia(watched(editor)),
  exportPng,
  inspectPreview,
  showInFolder,
  fontFamilies,
  // A file opened from outside is taken in like a pick.
  listenForOpenedFiles: (editor) => listenForOpenedFiles(watched(editor)),
  attach(editor) {
    session = new Session(watched(editor), {});
    return attachSession(session);
  },
  documentChanged(_editor, { dirty, media }) {
    session?.changed(dirty);
    if (media === reportedMedia) return;
    reportedMedia = media;
    void setVideoSource(videoSourceOf(media)).catch(() => {
      // Refused: the menu item stays off; nothing to show.
    });
  },
  listenForMenu(editor) {
    // The host keeps both items inert until the promise left in the event's detail settles.
    const answer = (work: (editor: EditorHandle) => Promise<void>) => (event: Event) => {
      const ended = work(editor).catch(() => {});
      if (event instanceof CustomEvent && event.detail && typeof event.detail === "object")
        (event.detail as { ended?: Promise<void> }).ended = ended;
    };
    const onImport = answer(importSubtitles);
    const onExport = answer(exportSubtitles);
    window.addEventListener(IMPORT_SUBTITLES_EVENT, onImport);
    window.addEventListener(EXPORT_SUBTITLES_EVENT, onExport);
    return () => {
      window.removeEventListener(IMPORT_SUBTITLES_EVENT, onImport);
      window.removeEventListener(EXPORT_SUBTITLES_EVENT, onExport);
    };
  },
};

// The host keeps its menu item inert until the promise it finds in the event's detail settles.
window.addEventListener(EXPORT_VIDEO_EVENT, (event) => {
  const ended = mediaEditor ? exportVideo(mediaEditor) : Promise.resolve();
  if (event instanceof CustomEvent && event.detail && typeof event.detail === "object")
    (event.detail as { ended?: Promise<void> }).ended = ended;
});

const root = document.getElementById("root");
if (!root) throw new Error("the page has no #root element to mount the editor into");
render(<CaptionEditor services={services} />, root);
setTimeout(() => {
  const preview = document.querySelector<HTMLImageElement>("img.preview-media");
  if (!preview || preview.complete) warmUpEncoder();
}, ENCODER_WARM_UP_DELAY_MS);
