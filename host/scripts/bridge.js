// HostBridge: the page's only way to reach the host. Injected at document start into the main
// frame, before any script of the page runs. Wrapped in a function so that nothing but
// HostBridge itself lands in the page's global scope.
(() => {
  "use strict";

  // Commands travel as fetch() POSTs to the carrier scheme: raw bytes as the body for typed
  // arrays and ArrayBuffers, JSON text otherwise; the extra headers as request headers.
  const CARRIER = "ipc://localhost/";

  function toJsonValue(key, value) {
    if (value instanceof Map) return Object.fromEntries(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (ArrayBuffer.isView(value)) return Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
    return value;
  }

  async function invoke(cmd, args = {}, options = {}) {
    const headers = new Headers(options && options.headers ? options.headers : undefined);
    let body;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      body = args instanceof ArrayBuffer ? new Uint8Array(args) : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      headers.set("Content-Type", "application/octet-stream");
    } else {
      body = JSON.stringify(args === undefined ? {} : args, toJsonValue);
      headers.set("Content-Type", "application/json");
    }
    let response;
    try {
      response = await fetch(CARRIER + encodeURIComponent(cmd), { method: "POST", body, headers });
    } catch (error) {
      throw String(error && error.message ? error.message : error);
    }
    const type = response.headers.get("Content-Type") || "";
    let value;
    if (type.startsWith("application/json")) value = JSON.parse(await response.text());
    else if (type.startsWith("application/octet-stream")) value = await response.arrayBuffer();
    else value = await response.text();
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
