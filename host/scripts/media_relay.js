// The web view's media player cannot load the "asset" scheme, so media elements are given the
// loopback relay's URL for the same file instead. The page keeps setting `src` to its local-media
// URL; this layer swaps it as the value reaches a <video>, <audio> or <source> element, whether
// through the `src` property, setAttribute, or markup parsed from text.
// The host puts the relay's base URL in place of the placeholder below before injecting it.
(() => {
  "use strict";

  const RELAY = __RELAY_BASE_URL__;
  const LOCAL = "asset://localhost/";

  function toRelay(value) {
    const text = String(value);
    return text.startsWith(LOCAL) ? RELAY + text.slice(LOCAL.length) : value;
  }

  function isMedia(element) {
    return element instanceof HTMLMediaElement || element instanceof HTMLSourceElement;
  }

  // The `src` property of both element kinds.
  for (const proto of [HTMLMediaElement.prototype, HTMLSourceElement.prototype]) {
    const native = Object.getOwnPropertyDescriptor(proto, "src");
    Object.defineProperty(proto, "src", {
      configurable: native.configurable,
      enumerable: native.enumerable,
      get() {
        return native.get.call(this);
      },
      set(value) {
        native.set.call(this, toRelay(value));
      },
    });
  }

  // setAttribute("src", ...) on them.
  const setAttribute = Element.prototype.setAttribute;
  Element.prototype.setAttribute = function (name, value) {
    if (isMedia(this) && String(name).toLowerCase() === "src") value = toRelay(value);
    return setAttribute.call(this, name, value);
  };

  // Markup parsed from text sets attributes without either path.
  function fix(element) {
    const value = element.getAttribute("src");
    if (value !== null && value.startsWith(LOCAL)) setAttribute.call(element, "src", toRelay(value));
  }
  new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === "attributes") {
        if (isMedia(record.target)) fix(record.target);
        continue;
      }
      for (const node of record.addedNodes) {
        if (!(node instanceof Element)) continue;
        if (isMedia(node)) fix(node);
        for (const inner of node.querySelectorAll("video, audio, source")) fix(inner);
      }
    }
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ["src"] });
})();
