// The local-media scope in the real web view, against a home folder of the test's own
// (media_home.sh puts its path in HOME_DIR): the configured "$HOME/**" serves ordinary files but
// not those in hidden folders until a dialog picks them; ASCII case does not matter to the scope.

const url = (path) => HostBridge.convertFileSrc(path);
const status = async (path) => (await fetch(url(path))).status;

t.equal(
  await status(`${HOME_DIR}/Pictures/visible.png`),
  200,
  "a picture under home is served unpicked",
);
t.equal(
  await status(`${HOME_DIR}/Pictures/missing.png`),
  404,
  "a missing file under home",
);
t.equal(
  await status(`${HOME_DIR}/.hidden/secret.png`),
  403,
  "a picture in a hidden folder is refused",
);
t.equal(
  await status(`${HOME_DIR}/.hidden`),
  403,
  "so is the hidden folder itself",
);

// Allowed whatever the case of its ASCII letters; this file system then finds no such file.
t.equal(
  await status(`${HOME_DIR}/PICTURES/Visible.PNG`),
  404,
  "a case variant passes the scope",
);

t.queueDialog("open", `${HOME_DIR}/.hidden/secret.png`);
await HostBridge.invoke("plugin:dialog|open", {
  options: { multiple: false, directory: false },
});
const picked = await fetch(url(`${HOME_DIR}/.hidden/secret.png`));
t.equal(
  [picked.status, picked.headers.get("Content-Type")],
  [200, "image/png"],
  "served once picked",
);
t.equal(
  await status(`${HOME_DIR}/.hidden/other.png`),
  403,
  "its neighbours stay refused",
);
