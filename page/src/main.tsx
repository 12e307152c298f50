// Entry module: mounts the editor once into #root, wired to the real intake and export.

import { render } from "preact";
import { CaptionEditor, type EditorHandle, type EditorServices } from "./editor";
import { exportPng } from "./export";
import { acceptDrop, dragLeave, dragOver, pickMedia } from "./intake";
import { EXPORT_VIDEO_EVENT, exportVideo, reportingMediaChanges } from "./video_export";
import "./styles.css";

// The host's menu item "Export Video with Captions…" works on the editor that last took in
// media: a video can only be chosen through a drop or a pick, which both hand it over.
let mediaEditor: EditorHandle | null = null;
const watched = (editor: EditorHandle) => reportingMediaChanges((mediaEditor = editor));

const services: EditorServices = {
  dragOver,
  dragLeave,
  acceptDrop: (event, editor) => acceptDrop(event, watched(editor)),
  pickMedia: (editor) => pickMedia(watched(editor)),
  exportPng,
};

window.addEventListener(EXPORT_VIDEO_EVENT, () => {
  if (mediaEditor) void exportVideo(mediaEditor);
});

const root = document.getElementById("root");
if (!root) throw new Error("the page has no #root element to mount the editor into");
render(<CaptionEditor services={services} />, root);
