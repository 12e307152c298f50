// Driven by projects.sh, which types with the real keyboard, answers GTK's own dialogs and the
// app's questions with xdotool, quits and kills the app between runs. projects.sh puts `STEP`
// above: "save", "open" or "restore".
const texts = () =>
  [...document.querySelectorAll(".field-input")].map((f) => f.value);
const mediaName = () =>
  document.querySelector(".file-drop-name")?.textContent ?? null;
const title = () => HostBridge.invoke("plugin:window|title", {});
const titled = (expected) =>
  t.waitFor(
    async () => (await title()) === expected,
    `the title "${expected}"`,
    60000,
  );
const expected = ["night one in miami", "first caption", "second caption"];

if (STEP === "save") {
  // The picture came from the command line.
  await t.waitFor(
    () => mediaName() === "photo.png",
    "the picture opened from outside",
    20000,
  );
  t.equal(
    await title(),
    "Quorvex",
    "a fresh window has the product's name alone",
  );
  document.querySelector(".btn-ghost").click();
  t.log("typing 1");
  await t.waitFor(
    () => texts()[1] === "first caption",
    "the first caption typed",
    30000,
  );
  await titled("Untitled \u2022 Quorvex");
  document.querySelector(".btn-ghost").click();
  t.log("typing 2");
  await t.waitFor(
    () => texts()[2] === "second caption",
    "the second caption typed",
    30000,
  );
  // Ctrl+Z outside the text fields takes the last caption's typing back, Ctrl+Shift+Z redoes it.
  document.activeElement.blur();
  t.log("undo");
  await t.waitFor(() => texts()[2] === "", "the typing undone", 30000);
  t.log("redo");
  await t.waitFor(
    () => texts()[2] === "second caption",
    "the typing redone",
    30000,
  );
  t.log("ready to save");
  await titled("trip \u2014 Quorvex");
  t.log("saved");
  // projects.sh quits with Ctrl+Q now: with nothing unsaved, without a question.
  await new Promise(() => {});
}

if (STEP === "open") {
  t.log("ready to open");
  await t.waitFor(
    () => texts().join("|") === expected.join("|"),
    "the project's captions",
    60000,
  );
  t.equal(
    mediaName(),
    "photo.png",
    "the project's picture is the chosen media",
  );
  await titled("trip \u2014 Quorvex");
  const img = await t.waitFor(
    () => {
      const image = document.querySelector("img.preview-media");
      return image && image.complete && image.naturalWidth > 0 && image;
    },
    "the picture's preview",
    20000,
  );
  t.equal(img.naturalWidth, 640, "the picture is served");
  const field = document.querySelectorAll(".field-input")[1];
  field.focus();
  field.select();
  t.log("typing 3");
  await t.waitFor(() => texts()[1] === "edited", "the edit typed", 30000);
  await titled("trip \u2022 Quorvex");
  t.log("edited");
  // projects.sh asks to quit (and cancels), then kills the app once the work is autosaved.
  await new Promise(() => {});
}

if (STEP === "restore") {
  await t.waitFor(
    () =>
      texts().join("|") ===
      ["night one in miami", "edited", "second caption"].join("|"),
    "the restored captions",
    60000,
  );
  t.equal(mediaName(), "photo.png", "the restored work has its picture");
  await titled("Untitled \u2022 Quorvex");
  t.log("restored");
}

if (STEP === "launch") {
  // The project came from the command line, as Open With or a second launch hands it over.
  await t.waitFor(
    () => texts().join("|") === expected.join("|"),
    "the project's captions",
    60000,
  );
  t.equal(mediaName(), "photo.png", "its picture is the chosen media");
  await titled("trip \u2014 Quorvex");
  const field = document.querySelectorAll(".field-input")[0];
  field.value = "saved in place";
  field.dispatchEvent(new Event("input", { bubbles: true }));
  await titled("trip \u2022 Quorvex");
  t.log("save in place");
  // Ctrl+S writes back to the file it came from: no dialog comes that could hold it up.
  await titled("trip \u2014 Quorvex");
  t.log("saved in place");
}
