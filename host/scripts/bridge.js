// HostBridge: the page's only way to reach the host. Injected at document start into the main
// frame, before any script of the page runs. Wrapped in a function so that nothing but
// HostBridge itself lands in the page's global scope.
(() => {
  "use strict";

  // Commands travel as fetch() POSTs to the carrier scheme: raw bytes as the body for typed
  // arrays and ArrayBuffers, JSON text otherwise; the extra headers as request headers. The
  // host answers 200 for a result and 400 for a failure, the value typed by Content-Type.
  const CARRIER = "ipc://localhost/";

  // While arguments become JSON: a Map becomes an object, nested bytes an array of numbers.
  function toJsonValue(key, value) {
    if (value instanceof Map) return Object.fromEntries(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (ArrayBuffer.isView(value)) return Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
    return value;
  }

  function message(error) {
    return typeof error === "string" ? error : String(error && error.message ? error.message : error);
  }

  async function readAnswer(response) {
    const type = response.headers.get("Content-Type") || "";
    if (type.startsWith("application/json")) return JSON.parse(await response.text());
    if (type.startsWith("application/octet-stream")) return response.arrayBuffer();
    return response.text();
  }

  async function invoke(cmd, args = {}, options = {}) {
    let response;
    try {
      const headers = new Headers(options && options.headers ? options.headers : undefined);
      let body;
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        body = args;
        headers.set("Content-Type", "application/octet-stream");
      } else {
        body = JSON.stringify(args === undefined ? {} : args, toJsonValue);
        headers.set("Content-Type", "application/json");
      }
      response = await fetch(CARRIER + encodeURIComponent(cmd), { method: "POST", body, headers });
    } catch (error) {
      // Arguments that cannot be sent, or a carrier that failed: a failure like any other.
      throw message(error);
    }
    let value;
    try {
      value = await readAnswer(response);
    } catch (error) {
      throw message(error);
    }
    if (!response.ok) throw value;
    return value;
  }

  function convertFileSrc(filePath, protocol = "asset") {
    return `${protocol}://localhost/${encodeURIComponent(filePath)}`;
  }

  Object.defineProperty(window, "HostBridge", {
    value: Object.freeze({ invoke, convertFileSrc }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
