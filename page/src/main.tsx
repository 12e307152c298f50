// Entry module: mounts the editor once into #root, wired to the real intake and export.

import { render } from "preact";
import { CaptionEditor, type EditorServices } from "./editor";
import { exportPng } from "./export";
import { acceptDrop, dragLeave, dragOver, pickMedia } from "./intake";
import { warmUpEncoder } from "./png_encoder";
import "./styles.css";

const ENCODER_WARM_UP_DELAY_MS = 2000;

const services: EditorServices = {
  dragOver,
  dragLeave,
  acceptDrop,
  pickMedia,
  exportPng,
};

const root = document.getElementById("root");
if (!root) throw new Error("the page has no #root element to mount the editor into");
render(<CaptionEditor services={services} />, root);

// Once the page has settled, prepare the PNG encoder's workers in the background.
setTimeout(warmUpEncoder, ENCODER_WARM_UP_DELAY_MS);
