// Entry module: mounts the editor once into #root, wired to the real intake and export.

import { render } from "preact";
import { CaptionEditor, type EditorHandle, type EditorServices } from "./editor";
import { exportPng } from "./export";
import { acceptDrop, dragLeave, dragOver, pickMedia } from "./intake";
import { warmUpEncoder } from "./png_encoder";
import "./styles.css";

// Pictures are what the PNG encoder's workers are for (a caption layer goes to the web view's
// own encoder): once one is chosen, start them and let them compile their hot loops.
function prepareForPicture(editor: EditorHandle): void {
  if (editor.current().media?.kind === "image") warmUpEncoder();
}

const services: EditorServices = {
  dragOver,
  dragLeave,
  acceptDrop(event, editor) {
    acceptDrop(event, editor);
    prepareForPicture(editor);
  },
  async pickMedia(editor) {
    await pickMedia(editor);
    prepareForPicture(editor);
  },
  exportPng,
};

const root = document.getElementById("root");
if (!root) throw new Error("the page has no #root element to mount the editor into");
render(<CaptionEditor services={services} />, root);
