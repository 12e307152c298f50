// Entry of a PNG strip worker. The page builds it from a blob: URL of this code, which Vite
// inlines into the page's one script (see png_encoder.ts).

import { stripWorker, type StripRequest } from "./png_strips";

const handle = stripWorker();

self.onmessage = (event: MessageEvent<StripRequest>) => {
  const reply = handle(event.data);
  if (!reply) return;
  // The chunk's buffer moves to the page instead of being copied.
  const transfer = reply.type === "encoded" ? [reply.chunk.buffer] : [];
  self.postMessage(reply, { transfer });
};
