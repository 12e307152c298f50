// HostBridge is in place before the page's own script runs, hidden from enumeration and
// impossible to replace; the page's own resources come back typed and with the CORS header.
t.check(t.documentStart.hostBridge, "HostBridge is in place at document start");
t.equal(t.documentStart.pageScriptsRun, 0, "no script of the page existed then");
t.check(typeof HostBridge === "object", "HostBridge exists");
t.equal(typeof HostBridge.invoke, "function", "invoke");
t.equal(typeof HostBridge.convertFileSrc, "function", "convertFileSrc");
t.check(!Object.keys(window).includes("HostBridge"), "HostBridge is not enumerable");
const descriptor = Object.getOwnPropertyDescriptor(window, "HostBridge");
t.equal([descriptor.writable, descriptor.configurable, descriptor.enumerable], [false, false, false],
  "HostBridge is read-only");
let threw = false;
try {
  (() => { "use strict"; window.HostBridge = {}; })();
} catch (e) {
  threw = e instanceof TypeError;
}
t.check(threw, "assigning HostBridge throws a TypeError in strict code");
t.check(Object.isFrozen(HostBridge), "HostBridge is frozen");

t.equal(HostBridge.convertFileSrc("/home/ann/Pictures/Beach 1.jpg"),
  "asset://localhost/%2Fhome%2Fann%2FPictures%2FBeach%201.jpg", "convertFileSrc default scheme");
t.equal(HostBridge.convertFileSrc("/tmp/é.png", "asset"), "asset://localhost/%2Ftmp%2F%C3%A9.png",
  "convertFileSrc non-ASCII");

// The page was served from the internal origin.
t.equal(location.origin, "quorvex://localhost", "page origin");

const cases = [
  ["/", "text/html"],
  ["/index.html", "text/html"],
  ["/assets/index-r1SowDMr.css", "text/css"],
  ["/assets/index-BPx_wukX.js?v=1#x", "text/javascript"],
  ["/favicon.svg", "image/svg+xml"],
  ["/logo.svg", "image/svg+xml"],
  ["/editor", "text/html"],
  ["/missing.svg", "image/svg+xml"],
  ["/missing.css", "text/html"],
];
for (const [path, type] of cases) {
  const response = await fetch(path);
  t.equal(response.status, 200, `status of ${path}`);
  t.equal(response.headers.get("Content-Type"), type, `type of ${path}`);
  t.equal(response.headers.get("Access-Control-Allow-Origin"), "quorvex://localhost", `CORS header of ${path}`);
}
const head = await fetch("/index.html", { method: "HEAD" });
t.equal(head.status, 200, "HEAD is answered like GET");
const script = document.querySelector('script[type="module"]');
t.check(script && script.crossOrigin === "anonymous", "module script carries crossorigin");
