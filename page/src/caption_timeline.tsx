// The timeline under a video's preview: one row with every caption as a block on the video's
// time axis, and the playhead. A click on the row seeks there; a block's edges drag to retime
// the caption, the block itself drags to move it (its length kept); pressing a block selects its
// caption, whose block is marked. By keyboard, the row is a slider of the playhead: the arrow
// keys step a frame (with Shift a second), Home and End go to the ends.

import type { JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { captionSpan, formatTime, timeProblem } from "./caption_times";
import type { Overlay } from "./model";
import { useVideoTime } from "./video_clock";

/** A frame at 30 fps: the player does not tell the frame rate. */
export const FRAME_MS = 1000 / 30;
const EDGE_PX = 6;
/** A press that moves less than this is a click. */
const CLICK_SLOP_PX = 3;

export interface CaptionTimelineProps {
  video: HTMLVideoElement | null;
  overlays: readonly Overlay[];
  selectedIndex: number;
  select(index: number): void;
  retime(index: number, span: { start: number; end: number }): void;
}

/** The video's length in milliseconds, once the player knows it. */
function useDuration(video: HTMLVideoElement | null): number {
  const [ms, setMs] = useState(0);
  useEffect(() => {
    if (!video) return;
    const read = () =>
      setMs(Number.isFinite(video.duration) && video.duration > 0 ? video.duration * 1000 : 0);
    read();
    for (const name of ["loadedmetadata", "durationchange", "emptied"])
      video.addEventListener(name, read);
    return () => {
      for (const name of ["loadedmetadata", "durationchange", "emptied"])
        video.removeEventListener(name, read);
    };
  }, [video]);
  return ms;
}

type DragMode = "move" | "start" | "end";

interface Drag {
  index: number;
  mode: DragMode;
  pointerX: number;
  start: number;
  end: number;
  moved: boolean;
}

/** Where a drag leaves the caption: whole milliseconds, within the video, never empty. */
export function draggedSpan(
  mode: DragMode,
  from: { start: number; end: number },
  deltaMs: number,
  duration: number,
): { start: number; end: number } {
  const length = from.end - from.start;
  const minimum = Math.min(FRAME_MS, length);
  let { start, end } = from;
  if (mode === "move") {
    start = Math.min(Math.max(0, from.start + deltaMs), Math.max(0, duration - length));
    end = start + length;
  } else if (mode === "start") {
    start = Math.min(Math.max(0, from.start + deltaMs), from.end - minimum);
  } else {
    end = Math.max(Math.min(duration, from.end + deltaMs), from.start + minimum);
  }
  return { start: Math.round(start), end: Math.round(end) };
}

export function CaptionTimeline({
  video,
  overlays,
  selectedIndex,
  select,
  retime,
}: CaptionTimelineProps) {
  const duration = useDuration(video);
  const row = useRef<HTMLDivElement>(null);
  const track = useRef<HTMLDivElement>(null);
  const drag = useRef<Drag | null>(null);
  if (!video || duration <= 0) return null;

  const percent = (ms: number) => `${(Math.min(Math.max(ms, 0), duration) / duration) * 100}%`;
  const timeAt = (clientX: number) => {
    const box = track.current?.getBoundingClientRect();
    if (!box || box.width <= 0) return 0;
    return Math.min(Math.max(0, ((clientX - box.left) / box.width) * duration), duration);
  };
  const seek = (ms: number) => {
    video.currentTime = Math.min(Math.max(0, ms), duration) / 1000;
  };

  const onTrackDown = (event: JSX.TargetedPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || drag.current) return;
    seek(timeAt(event.clientX));
  };

  const onBlockDown = (index: number) => (event: JSX.TargetedPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    event.preventDefault();
    const block = event.currentTarget.getBoundingClientRect();
    const mode: DragMode =
      event.clientX - block.left <= EDGE_PX
        ? "start"
        : block.right - event.clientX <= EDGE_PX
          ? "end"
          : "move";
    const { start, end } = captionSpan(overlays[index]);
    drag.current = {
      index,
      mode,
      pointerX: event.clientX,
      start,
      end: Math.min(end, duration),
      moved: false,
    };
    try {
      event.currentTarget.setPointerCapture(event.pointerId);
    } catch {
      // A pointer the engine does not know (a synthetic one) still sends its moves here.
    }
    select(index);
  };

  const onBlockMove = (event: JSX.TargetedPointerEvent<HTMLDivElement>) => {
    const current = drag.current;
    if (!current) return;
    if (!current.moved && Math.abs(event.clientX - current.pointerX) < CLICK_SLOP_PX) return;
    current.moved = true;
    const width = track.current?.getBoundingClientRect().width ?? 0;
    if (width <= 0) return;
    const deltaMs = ((event.clientX - current.pointerX) / width) * duration;
    retime(current.index, draggedSpan(current.mode, current, deltaMs, duration));
  };

  const onBlockUp = (event: JSX.TargetedPointerEvent<HTMLDivElement>) => {
    const current = drag.current;
    drag.current = null;
    // A press without a drag is a click on the row there.
    if (current && !current.moved) seek(timeAt(event.clientX));
  };

  const onKey = (event: JSX.TargetedKeyboardEvent<HTMLDivElement>) => {
    const step = event.shiftKey ? 1000 : FRAME_MS;
    const at = video.currentTime * 1000;
    const to =
      event.key === "ArrowRight" || event.key === "ArrowUp"
        ? at + step
        : event.key === "ArrowLeft" || event.key === "ArrowDown"
          ? at - step
          : event.key === "Home"
            ? 0
            : event.key === "End"
              ? duration
              : null;
    if (to === null) return;
    event.preventDefault();
    seek(to);
  };

  return (
    <div
      class="timeline"
      ref={row}
      role="slider"
      tabIndex={0}
      aria-label="Timeline"
      aria-valuemin={0}
      aria-valuemax={Math.round(duration)}
      onKeyDown={onKey}
    >
      <div class="timeline-track" ref={track} onPointerDown={onTrackDown}>
        {overlays.map((overlay, index) => {
          if (overlay.text === "" || timeProblem(overlay)) return null;
          const { start, end } = captionSpan(overlay);
          const shownEnd = Math.min(end, duration);
          if (start >= duration) return null;
          const selected = index === selectedIndex;
          return (
            <div
              key={index}
              class={selected ? "timeline-block timeline-block--selected" : "timeline-block"}
              style={{ left: percent(start), width: percent(shownEnd - start) }}
              title={`${overlay.text} (${formatTime(start)} to ${formatTime(shownEnd)})`}
              data-index={index}
              onPointerDown={onBlockDown(index)}
              onPointerMove={onBlockMove}
              onPointerUp={onBlockUp}
              onPointerCancel={() => (drag.current = null)}
            >
              <span class="timeline-block__text">{overlay.text}</span>
            </div>
          );
        })}
        <Playhead video={video} duration={duration} row={row} />
      </div>
    </div>
  );
}

/**
 * The playhead, which alone follows every frame (the blocks redraw only when the captions
 * change); it keeps the row's slider value with it.
 */
function Playhead({
  video,
  duration,
  row,
}: {
  video: HTMLVideoElement;
  duration: number;
  row: { current: HTMLDivElement | null };
}) {
  const now = useVideoTime(video);
  useEffect(() => {
    row.current?.setAttribute("aria-valuenow", String(Math.round(now)));
    row.current?.setAttribute("aria-valuetext", formatTime(now));
  }, [now]);
  const at = (Math.min(Math.max(now, 0), duration) / duration) * 100;
  return <div class="timeline-playhead" style={{ left: `${at}%` }} aria-hidden="true" />;
}
