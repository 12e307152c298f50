// The E2E harness inside the page: the `t` object a scenario receives, and the dialog queue
// the scripted dialogs answer from. Only the E2E runner injects this script.
(() => {
  "use strict";
  const post = (message) => window.webkit.messageHandlers.quorvexE2e.postMessage(JSON.stringify(message));
  const failures = [];
  // What was in place at document start, before any script of the page could run.
  const documentStart = Object.freeze({
    hostBridge: typeof window.HostBridge === "object" && typeof window.HostBridge.invoke === "function",
    pageScriptsRun: document.scripts.length,
  });
  const dialogQueues = { open: [], save: [] };
  // An error the page did not handle is a failure of the scenario, wherever it came from.
  window.addEventListener("error", (event) => {
    failures.push(`page error: ${event.message} (${event.filename}:${event.lineno})`);
  });
  window.addEventListener("unhandledrejection", (event) => {
    const reason = event.reason;
    failures.push(`unhandled rejection: ${reason && reason.stack ? reason.stack : describe(reason)}`);
  });
  const dialogRequests = [];

  function describe(value) {
    try {
      return JSON.stringify(value);
    } catch {
      return String(value);
    }
  }

  function deepEqual(a, b) {
    return describe(canonical(a)) === describe(canonical(b));
  }

  function canonical(value) {
    if (Array.isArray(value)) return value.map(canonical);
    if (value && typeof value === "object") {
      const out = {};
      for (const key of Object.keys(value).sort()) out[key] = canonical(value[key]);
      return out;
    }
    return value;
  }

  // Called by the host when the page opens a dialog: the next queued answer of that kind.
  function takeDialog(kind, options) {
    dialogRequests.push(options);
    const queue = dialogQueues[kind];
    if (!queue || queue.length === 0) {
      failures.push(`a ${kind} dialog was shown with no answer queued: ${describe(options)}`);
      return { answered: false };
    }
    return { answered: true, answer: queue.shift() };
  }

  function makeT(tmp, fixtures) {
    return Object.freeze({
      documentStart,
      tmp,
      fixtures,
      queueDialog(kind, answer) {
        if (!(kind in dialogQueues)) throw new Error(`unknown dialog kind ${kind}`);
        dialogQueues[kind].push(answer === undefined ? null : answer);
      },
      dialogRequests: () => JSON.parse(JSON.stringify(dialogRequests)),
      check(condition, message) {
        if (!condition) failures.push(String(message || "check failed"));
        return Boolean(condition);
      },
      equal(actual, expected, message) {
        const ok = deepEqual(actual, expected);
        if (!ok) failures.push(`${message || "not equal"}: got ${describe(actual)}, expected ${describe(expected)}`);
        return ok;
      },
      log: (...parts) => post({ type: "log", text: parts.map((p) => (typeof p === "string" ? p : describe(p))).join(" ") }),
      sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      // The page's own ways in and out: a pick through the drop zone's open dialog, answered
      // with `path`, until the zone shows the file (no longer busy) or says it cannot; "Export
      // PNG" saved to `path`, until the notice names it.
      async pick(path, timeoutMs = 20000) {
        const name = path.split("/").pop();
        this.queueDialog("open", path);
        document.querySelector(".file-drop").click();
        return this.waitFor(() => {
          const zone = document.querySelector(".file-drop");
          if (zone.getAttribute("aria-busy") === "true") return false;
          const shown = zone.querySelector(".file-drop-name")?.textContent;
          return shown === name || shown === `Cannot open \u201c${name}\u201d`;
        }, `${name} to be chosen`, timeoutMs);
      },
      async exportPng(path, timeoutMs = 20000) {
        const name = path.split("/").pop();
        this.queueDialog("save", path);
        document.querySelector(".btn-primary").click();
        return this.waitFor(() => document.querySelector(".export-toast__path")?.textContent === name,
          `the notice for ${name}`, timeoutMs);
      },
      // A written image read back through its local-media URL: its bytes, size, RGBA pixels, and
      // px(x, y) for one pixel as [r, g, b, a].
      async readImage(path) {
        const blob = await (await fetch(HostBridge.convertFileSrc(path, "asset"))).blob();
        const bytes = new Uint8Array(await blob.arrayBuffer());
        const bitmap = await createImageBitmap(blob);
        const canvas = document.createElement("canvas");
        canvas.width = bitmap.width;
        canvas.height = bitmap.height;
        const context = canvas.getContext("2d");
        context.drawImage(bitmap, 0, 0);
        const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
        const px = (x, y) => [...data.slice((y * bitmap.width + x) * 4, (y * bitmap.width + x) * 4 + 4)];
        return { bytes, width: bitmap.width, height: bitmap.height, data, px };
      },
      // PNG bytes decoded here, without the web view's decoder (which premultiplies alpha and
      // so rounds translucent pixels): 8-bit RGB or RGBA, not interlaced. Gives the colour
      // type and RGBA pixels exactly as the file holds them.
      async decodePng(bytes) {
        const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        const width = view.getUint32(16);
        const height = view.getUint32(20);
        const colorType = bytes[25];
        if (bytes[24] !== 8 || (colorType !== 2 && colorType !== 6) || bytes[28] !== 0) {
          throw new Error(`decodePng: unsupported PNG (depth ${bytes[24]}, colour type ${colorType})`);
        }
        const idat = [];
        for (let at = 8; at < bytes.length; ) {
          const length = view.getUint32(at);
          const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
          if (type === "IDAT") idat.push(bytes.subarray(at + 8, at + 8 + length));
          at += 12 + length;
        }
        const stream = new Blob(idat).stream().pipeThrough(new DecompressionStream("deflate"));
        const raw = new Uint8Array(await new Response(stream).arrayBuffer());
        const bpp = colorType === 6 ? 4 : 3;
        const stride = width * bpp;
        const rows = new Uint8Array(height * stride);
        for (let y = 0; y < height; y++) {
          const filter = raw[y * (stride + 1)];
          const input = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
          const out = rows.subarray(y * stride, (y + 1) * stride);
          const above = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : new Uint8Array(stride);
          for (let i = 0; i < stride; i++) {
            const a = i >= bpp ? out[i - bpp] : 0;
            const b = above[i];
            const c = i >= bpp ? above[i - bpp] : 0;
            let predicted = 0;
            if (filter === 1) predicted = a;
            else if (filter === 2) predicted = b;
            else if (filter === 3) predicted = (a + b) >> 1;
            else if (filter === 4) {
              const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
              predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            out[i] = input[i] + predicted;
          }
        }
        const data = new Uint8ClampedArray(width * height * 4);
        for (let p = 0, q = 0; p < data.length; p += 4, q += bpp) {
          data[p] = rows[q];
          data[p + 1] = rows[q + 1];
          data[p + 2] = rows[q + 2];
          data[p + 3] = bpp === 4 ? rows[q + 3] : 255;
        }
        return { width, height, colorType, data };
      },
      async waitFor(predicate, message, timeoutMs = 5000) {
        const start = performance.now();
        for (;;) {
          let value;
          try {
            value = await predicate();
          } catch {
            value = undefined;
          }
          if (value) return value;
          if (performance.now() - start > timeoutMs) {
            failures.push(`timed out waiting for ${message || "a condition"}`);
            return value;
          }
          await new Promise((resolve) => setTimeout(resolve, 20));
        }
      },
    });
  }

  function mounted() {
    const root = document.getElementById("root");
    return root && root.childElementCount > 0;
  }

  async function waitForMount() {
    while (!mounted()) await new Promise((resolve) => setTimeout(resolve, 10));
  }

  async function start(source, tmp, fixtures) {
    await waitForMount();
    const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
    try {
      const scenario = new AsyncFunction("t", source);
      await scenario(makeT(tmp, fixtures));
    } catch (error) {
      failures.push(`scenario threw: ${error && error.stack ? error.stack : describe(error)}`);
    }
    post({ type: "done", failures });
  }

  // Start-up timing: the page's module script runs before DOMContentLoaded, and mounts the
  // editor synchronously; report as soon as both are true.
  function reportMountOnce() {
    if (mounted()) {
      post({ type: "mounted" });
      return;
    }
    new MutationObserver((_, observer) => {
      if (!mounted()) return;
      observer.disconnect();
      post({ type: "mounted" });
    }).observe(document, { childList: true, subtree: true });
  }
  document.addEventListener("DOMContentLoaded", reportMountOnce, { once: true });

  Object.defineProperty(window, "__quorvexE2e", {
    value: Object.freeze({ start, takeDialog }),
    enumerable: false,
  });
})();
