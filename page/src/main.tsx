// Entry module: mounts the editor once into #root, wired to the real intake and export.

import { render } from "preact";
import { CaptionEditor, type EditorServices } from "./editor";
import { exportPng } from "./export";
import { acceptDrop, dragLeave, dragOver, listenForOpenedFiles, pickMedia } from "./intake";
import "./styles.css";

const services: EditorServices = {
  dragOver,
  dragLeave,
  acceptDrop,
  pickMedia,
  exportPng,
  listenForOpenedFiles,
};

const root = document.getElementById("root");
if (!root) throw new Error("the page has no #root element to mount the editor into");
render(<CaptionEditor services={services} />, root);
