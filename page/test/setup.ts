// happy-dom's elements lack the `ondragover`-style properties that real engines have. Preact
// picks an event's name by checking for that property, and without it would listen for
// "DragOver" instead of "dragover"; give the elements the properties a browser has.
for (const name of ["ondragover", "ondragleave", "ondrop"]) {
  if (!(name in HTMLElement.prototype)) {
    Object.defineProperty(HTMLElement.prototype, name, { value: null, writable: true });
  }
}

// happy-dom has no canvas: the preview's bars are measured with the recording context instead
// (10 px a character, whatever the font).
import { setMeasuringContext } from "../src/preview_bars";
import { asContext, RecordingContext } from "./fakes";
setMeasuringContext(asContext(new RecordingContext(10)));
