// A caption card's times over a video: "From" and "To", each a field that reads and shows
// m:ss.mmm and steps by keyboard (up and down: a tenth of a second, with Shift a second), and a
// button that takes the player's current time. A field keeps what is being typed until Enter
// or leaving it; a text that is no time is named under the fields and changes nothing.

import type { JSX } from "preact";
import { useState } from "preact/hooks";
import { formatTime, MAX_TIME_MS, parseTime, timeProblem } from "./caption_times";
import type { Overlay } from "./model";

const STEP_MS = 100;
const SHIFT_STEP_MS = 1000;

export interface TimeChanges {
  start?: number | undefined;
  end?: number | undefined;
}

interface CaptionTimeFieldsProps {
  number: number;
  overlay: Overlay;
  /** The player's time in milliseconds, read when a button is pressed. */
  playerTime: () => number;
  change: (changes: TimeChanges) => void;
}

const keepFromCard = (event: Event) => event.stopPropagation();

export function CaptionTimeFields({ number, overlay, playerTime, change }: CaptionTimeFieldsProps) {
  const [typo, setTypo] = useState<"start" | "end" | null>(null);
  const problem = timeProblem(overlay);
  const field = (which: "start" | "end", label: string, button: string, buttonName: string) => (
    <div class="time-row">
      <label class="time-label">
        <span class="slider-label">{label}</span>
        <TimeField
          value={overlay[which]}
          ariaLabel={`Caption ${number} ${label.toLowerCase()}`}
          invalid={typo === which || problem !== null}
          commit={(ms) => {
            setTypo(ms === null ? which : typo === which ? null : typo);
            if (ms !== null) change({ [which]: ms });
          }}
        />
      </label>
      <button
        type="button"
        class="btn btn-ghost time-button"
        aria-label={buttonName}
        onClick={(event) => {
          event.stopPropagation();
          setTypo(typo === which ? null : typo);
          change({ [which]: Math.min(MAX_TIME_MS, Math.max(0, Math.round(playerTime()))) });
        }}
      >
        {button}
      </button>
    </div>
  );
  return (
    <div class="time-fields" onClick={keepFromCard}>
      {field("start", "From", "Start here", `Caption ${number}: start here`)}
      {field("end", "To", "End here", `Caption ${number}: end here`)}
      {typo !== null && (
        <div class="time-message" role="alert">
          Type a time as m:ss.mmm, or leave the field empty.
        </div>
      )}
      {problem !== null && (
        <div class="time-message" role="alert">
          {problem}
        </div>
      )}
    </div>
  );
}

interface TimeFieldProps {
  value: number | undefined;
  ariaLabel: string;
  invalid: boolean;
  /** A time typed or stepped to (undefined: emptied), or null for a text that is no time. */
  commit: (ms: number | undefined | null) => void;
}

function TimeField({ value, ariaLabel, invalid, commit }: TimeFieldProps) {
  // What is being typed, until it is committed; null shows the caption's own time.
  const [draft, setDraft] = useState<string | null>(null);
  const shown = draft ?? (value === undefined ? "" : formatTime(value));
  const finish = () => {
    if (draft === null) return;
    setDraft(null);
    commit(parseTime(draft));
  };
  const onKey = (event: JSX.TargetedKeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      finish();
      return;
    }
    if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return;
    event.preventDefault();
    const typed = draft === null ? value : parseTime(draft);
    const from = typeof typed === "number" ? typed : 0;
    const step = (event.shiftKey ? SHIFT_STEP_MS : STEP_MS) * (event.key === "ArrowUp" ? 1 : -1);
    setDraft(null);
    commit(Math.min(MAX_TIME_MS, Math.max(0, from + step)));
  };
  return (
    <input
      type="text"
      class={invalid ? "field-input time-input time-input--invalid" : "field-input time-input"}
      inputMode="decimal"
      placeholder="0:00.000"
      spellcheck={false}
      aria-label={ariaLabel}
      aria-invalid={invalid ? "true" : undefined}
      value={shown}
      onInput={(event) => setDraft(event.currentTarget.value)}
      onBlur={finish}
      onKeyDown={onKey}
    />
  );
}
