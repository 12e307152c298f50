// Drops of File objects onto the drop zone (what the host's drop layer delivers, and what a
// drag from inside the page delivers): first file only, media types only, object URLs owned and
// released by the page once no undo or redo can bring their file back.

const $ = (sel) => document.querySelector(sel);
const zone = () => $(".file-drop");
const nextFrame = () =>
  new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
// The zone's colours ease over 0.15 s; read them once the transition is over.
const afterTransition = () =>
  new Promise((resolve) => setTimeout(resolve, 250));

function drag(type, ...files) {
  const dataTransfer = new DataTransfer();
  for (const file of files) dataTransfer.items.add(file);
  const event = new DragEvent(type, {
    bubbles: true,
    cancelable: true,
    dataTransfer,
  });
  zone().dispatchEvent(event);
  return event;
}
async function pngFile(name, width, height) {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  canvas.getContext("2d").fillRect(0, 0, width, height);
  const blob = await new Promise((resolve) =>
    canvas.toBlob(resolve, "image/png"),
  );
  return new File([blob], name, { type: "image/png" });
}
const svg = new File(
  [
    '<svg xmlns="http://www.w3.org/2000/svg" width="90" height="160"><rect width="90" height="160" fill="teal"/></svg>',
  ],
  "logo.svg",
  { type: "image/svg+xml" },
);
const text = new File(["hello"], "notes.txt", { type: "text/plain" });

// Colours ease in over a transition; on a loaded machine it can run past its nominal length.
const settled = (prop, value) =>
  t.waitFor(
    () => getComputedStyle(zone())[prop] === value,
    `${prop} to settle at ${value}`,
    20000,
  );

// The highlight follows the drag while no file is chosen.
t.check(
  drag("dragover").defaultPrevented,
  "dragover is cancelled so the zone accepts drops",
);
await nextFrame();
t.equal(
  zone().className,
  "file-drop file-drop--active",
  "highlight during the drag",
);
await afterTransition();
await settled("borderTopColor", "rgb(9, 9, 11)");
t.equal(
  getComputedStyle(zone()).borderTopColor,
  "rgb(9, 9, 11)",
  "accent border during the drag",
);
t.equal(getComputedStyle(zone()).borderTopStyle, "dashed", "still dashed");
await settled("backgroundColor", "rgb(244, 244, 245)");
t.equal(
  getComputedStyle(zone()).backgroundColor,
  "rgb(244, 244, 245)",
  "tinted background during the drag",
);
drag("dragleave");
await nextFrame();
t.equal(zone().className, "file-drop", "no highlight after the drag left");

// A text file first and a picture second: the text file is refused, by name, and the picture
// is not taken.
drag("dragover");
const refused = drag("drop", text, await pngFile("second.png", 4, 4));
await nextFrame();
t.check(refused.defaultPrevented, "the drop's default is suppressed");
t.equal(
  zone().className,
  "file-drop file-drop--has-file file-drop--refused",
  "refused, highlight gone",
);
t.equal(
  zone().querySelector(".file-drop-name")?.textContent,
  "Cannot open \u201cnotes.txt\u201d",
  "names the file",
);
t.equal($(".preview-media"), null, "nothing chosen");

// An SVG picture is accepted, though the dialog would not offer it.
drag("drop", svg);
await t.waitFor(
  () => $(".file-drop-size")?.textContent === `${svg.size} B`,
  "the SVG to be on screen",
);
t.equal(
  [$(".file-drop-name").textContent, $(".file-drop-size").textContent],
  ["logo.svg", `${svg.size} B`],
  "dropped SVG shown",
);
const firstUrl = $("img.preview-media").getAttribute("src");
t.check(firstUrl.startsWith("blob:"), `object URL preview (${firstUrl})`);
await t.waitFor(
  () =>
    $("img.preview-media").complete && $("img.preview-media").naturalWidth > 0,
  "the SVG preview to load",
);

// With a file chosen, a drag no longer recolours the zone.
drag("dragover");
await nextFrame();
t.equal(
  zone().className,
  "file-drop file-drop--active file-drop--has-file",
  "both classes during a drag",
);
await afterTransition();
await settled("borderTopColor", "rgb(212, 212, 216)");
t.equal(
  getComputedStyle(zone()).borderTopColor,
  "rgb(212, 212, 216)",
  "strong border kept during a drag",
);
t.equal(
  getComputedStyle(zone()).borderTopStyle,
  "solid",
  "solid border with a file",
);
await settled("backgroundColor", "rgb(255, 255, 255)");
t.equal(
  getComputedStyle(zone()).backgroundColor,
  "rgb(255, 255, 255)",
  "page background kept during a drag",
);

// A second drop keeps the first object URL while an undo can bring that file back.
drag("drop", await pngFile("big.png", 300, 200));
await nextFrame();
t.equal($(".file-drop-name").textContent, "big.png", "second drop shown");
t.check(
  (await fetch(firstUrl)).ok,
  "the first object URL still loads: an undo can bring it back",
);
const secondUrl = $("img.preview-media").getAttribute("src");
t.check((await fetch(secondUrl)).ok, "the current object URL still loads");

// Undo brings the first drop back, redo the second.
const key = (shiftKey) =>
  document.body.dispatchEvent(
    new KeyboardEvent("keydown", {
      key: "z",
      ctrlKey: true,
      shiftKey,
      bubbles: true,
      cancelable: true,
    }),
  );
document.activeElement?.blur();
key(false);
await t.waitFor(
  () => $("img.preview-media")?.getAttribute("src") === firstUrl,
  "the first drop back by undo",
);
key(true);
await t.waitFor(
  () => $("img.preview-media")?.getAttribute("src") === secondUrl,
  "the second drop back by redo",
);

// A pick after the drops keeps them (undo reaches them); two undos and a new drop then end
// what could be redone, and the URL of the drop no step can bring back is released.
t.queueDialog("open", `${t.fixtures}/picture_640x480.png`);
zone().click();
await t.waitFor(
  () => $(".file-drop-name")?.textContent === "picture_640x480.png",
  "the pick after the drop",
);
t.check(
  (await fetch(secondUrl)).ok,
  "the dropped file's URL is kept after the pick",
);
key(false);
await t.waitFor(
  () => $("img.preview-media")?.getAttribute("src") === secondUrl,
  "the drop back by undo",
);
key(false);
await t.waitFor(
  () => $("img.preview-media")?.getAttribute("src") === firstUrl,
  "the first drop back again",
);
drag("drop", await pngFile("third.png", 20, 20));
await nextFrame();
t.check(
  await fetch(secondUrl).then(
    () => false,
    () => true,
  ),
  "the URL of a drop no step can bring back is released",
);
t.check((await fetch(firstUrl)).ok, "the URL an undo still reaches is kept");
