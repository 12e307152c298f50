// The preview video's current time, as a hook: it follows every frame the player presents
// while playing (requestVideoFrameCallback where the web view has it, else a timer at the
// frame rate) and every seek, so whatever depends on the time redraws with the picture. Only
// the component that uses it redraws, not the whole editor.

import { useEffect, useState } from "preact/hooks";

const FALLBACK_FRAME_MS = 1000 / 60;

type FrameCallbackVideo = HTMLVideoElement & {
  requestVideoFrameCallback?(callback: (now: number, frame: { mediaTime: number }) => void): number;
  cancelVideoFrameCallback?(handle: number): void;
};

/** The video's time in milliseconds (0 without a video). */
export function useVideoTime(video: HTMLVideoElement | null): number {
  const [ms, setMs] = useState(0);
  useEffect(() => {
    if (!video) {
      setMs(0);
      return;
    }
    const element = video as FrameCallbackVideo;
    const read = (seconds = element.currentTime) => setMs(Math.round(seconds * 1000));
    let frameHandle: number | undefined;
    let timer: ReturnType<typeof setInterval> | undefined;
    let stopped = false;
    const onFrame = (_now: number, frame: { mediaTime: number }) => {
      if (stopped) return;
      // The presented frame's own time: the bars change with the picture, not a little after.
      read(frame.mediaTime);
      frameHandle = element.requestVideoFrameCallback?.(onFrame);
    };
    const follow = () => {
      read();
      if (element.requestVideoFrameCallback) {
        if (frameHandle === undefined) frameHandle = element.requestVideoFrameCallback(onFrame);
      } else if (!timer) {
        timer = setInterval(() => read(), FALLBACK_FRAME_MS);
      }
    };
    const rest = () => {
      read();
      if (timer) clearInterval(timer);
      timer = undefined;
    };
    const events: [string, () => void][] = [
      ["play", follow],
      ["playing", follow],
      ["pause", rest],
      ["ended", rest],
      ["seeking", () => read()],
      ["seeked", () => read()],
      ["timeupdate", () => read()],
      ["loadedmetadata", () => read()],
      ["emptied", () => read()],
    ];
    for (const [name, handler] of events) element.addEventListener(name, handler);
    // The frame callback also fires once for a frame shown after a seek while paused.
    if (element.requestVideoFrameCallback) frameHandle = element.requestVideoFrameCallback(onFrame);
    if (!element.paused) follow();
    read();
    return () => {
      stopped = true;
      for (const [name, handler] of events) element.removeEventListener(name, handler);
      if (frameHandle !== undefined) element.cancelVideoFrameCallback?.(frameHandle);
      if (timer) clearInterval(timer);
    };
  }, [video]);
  return ms;
}
