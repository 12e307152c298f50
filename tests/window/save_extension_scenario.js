// Driven by save_extension.sh through GTK's own save dialog (WORK is set by the script, and
// holds "taken.png"). The chooser's filter only narrows its listing, so a typed name without
// ".png" gets it appended, and when that completed name exists the user is asked again.
const save = async (round) => {
  t.log(`save ${round}`);
  return HostBridge.invoke("plugin:dialog|save", {
    options: {
      defaultPath: `${WORK}/quor-overlay-${round}.png`,
      filters: [{ name: "PNG image", extensions: ["png"] }],
    },
  });
};

// 1. "shot" becomes "shot.png", and the export can write there.
const first = await save(1);
t.equal(first, `${WORK}/shot.png`, "the typed name gets the allowed extension");
await HostBridge.invoke("plugin:fs|write_file", new Uint8Array([1, 2, 3]), {
  headers: { path: encodeURIComponent(first), options: "undefined" },
});
t.equal(
  (await HostBridge.invoke("plugin:fs|stat", { path: first })).size,
  3,
  "the completed path is usable",
);

// 2. "taken" would replace "taken.png": the user declines, is back in the chooser, and types
//    another name.
t.equal(
  await save(2),
  `${WORK}/fresh.png`,
  "declining to replace returns to the chooser",
);

// 3. The same again, and this time the user agrees to replace it.
t.equal(
  await save(3),
  `${WORK}/taken.png`,
  "agreeing to replace answers the completed name",
);
