// The page stays on its own origin: a top-level navigation or a new window to a local-media URL,
// to the relay, to the carrier or to a file is refused, and the page that asked keeps running
// with its state. (Were one to load, a document there would read the picked files as its own.)
const picked = `${t.fixtures}/picture_640x480.png`;
t.queueDialog("open", picked);
t.equal(await HostBridge.invoke("plugin:dialog|open", { options: {} }), picked, "a file is picked");
const asset = HostBridge.convertFileSrc(picked);
t.equal((await fetch(asset)).status, 200, "its local-media URL serves it to the page");

// The relay's URL for the same file, as the media layer gives it to a <video>.
const video = document.createElement("video");
video.src = asset;
const relay = video.src;
t.check(relay.startsWith("http://127.0.0.1:"), `the relay's URL: ${relay}`);
video.removeAttribute("src");

const start = location.href;
const marker = `still here ${Math.random()}`;
window.__navigationMarker = marker;
const stayed = async (how) => {
  await t.sleep(700);
  t.equal(location.href, start, `${how}: the page's address is unchanged`);
  t.equal(window.__navigationMarker, marker, `${how}: the same document still runs`);
};

const targets = [
  ["a local-media URL", asset],
  ["the relay", relay],
  ["the carrier", "ipc://localhost/plugin%3Aapp%7Cversion"],
  ["a file URL", `file://${picked}`],
  ["a data URL", "data:text/html,<p>elsewhere</p>"],
];
for (const [what, url] of targets) {
  location.href = url;
  await stayed(`location.href = ${what}`);
}
for (const [what, url] of targets.slice(0, 2)) {
  const link = document.createElement("a");
  link.href = url;
  link.textContent = what;
  document.body.append(link);
  link.click();
  await stayed(`a link to ${what}`);
  link.target = "_blank";
  link.click();
  await stayed(`a link to ${what} in a new window`);
  link.remove();
  window.open(url);
  await stayed(`window.open of ${what}`);
}
t.equal(HostBridge.convertFileSrc("/x"), "asset://localhost/%2Fx", "the bridge still works");
t.equal(await HostBridge.invoke("plugin:app|version"), "0.1.0", "commands still work");
