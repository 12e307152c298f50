// A card's style section: the caption's look, set by a preset from a menu of swatches or control
// by control (size, colours, bar opacity, outline, shadow, weight, alignment, family), and
// copied to every caption at once. Each control names itself; the section is a group named
// after its caption, so a screen reader hears "Caption 2 style" on entering it.

import { useEffect, useRef, useState } from "preact/hooks";
import type { JSX } from "preact";
import {
  MAX_OUTLINE,
  MAX_TEXT_SIZE,
  MIN_TEXT_SIZE,
  PRESETS,
  STANDARD_STYLE,
  presetOf,
  rgbaOf,
  type CaptionAlign,
  type CaptionPreset,
  type CaptionStyle,
} from "./caption_style";

export const CUSTOM_PRESET_NAME = "Custom";

const ALIGNMENTS: readonly [CaptionAlign, string][] = [
  ["center", "Centre"],
  ["left", "Left"],
  ["right", "Right"],
];

/** The families the host offers for a text, or none where there is no host. */
export type FontLister = (text: string) => Promise<readonly string[]>;

/** What a font must draw of a caption: its letters, not its spaces or its emoji. */
export function scriptOf(text: string): string {
  return text.replace(/[\s\p{Extended_Pictographic}\u200d\ufe0e\ufe0f]/gu, "");
}

export interface CaptionStyleSectionProps {
  number: number;
  style: CaptionStyle | undefined;
  /** The caption's text, whose script the offered families must cover. */
  text: string;
  /** Changes these parts of the caption's look, as it stands then. */
  change(changes: Partial<CaptionStyle>): void;
  applyToAll(): void;
  fonts?: FontLister;
}

const percent = (value: number) => `${value} %`;

export function CaptionStyleSection(props: CaptionStyleSectionProps) {
  const { number, text, change, applyToAll, fonts } = props;
  const style = props.style ?? STANDARD_STYLE;
  const set = change;
  const families = useFamilies(fonts, text);
  const rangeOf =
    (key: "size" | "barOpacity" | "outline") => (event: JSX.TargetedEvent<HTMLInputElement>) =>
      set({ [key]: event.currentTarget.valueAsNumber });
  const colourOf =
    (key: "textColour" | "barColour" | "outlineColour") =>
    (event: JSX.TargetedEvent<HTMLInputElement>) =>
      set({ [key]: event.currentTarget.value.toLowerCase() });
  const id = (what: string) => `caption-${number}-${what}`;

  return (
    <div
      class="caption-style"
      role="group"
      aria-label={`Caption ${number} style`}
      id={id("style")}
      onClick={(event) => event.stopPropagation()}
    >
      <div class="caption-style__row">
        <span class="caption-style__label" aria-hidden="true">
          Preset
        </span>
        <PresetMenu style={style} choose={(preset) => change(preset.look)} />
      </div>
      <div class="caption-style__row">
        <span class="caption-style__label" aria-hidden="true">
          Text size
        </span>
        <input
          type="range"
          min={MIN_TEXT_SIZE}
          max={MAX_TEXT_SIZE}
          step={5}
          aria-label="Text size"
          aria-valuetext={percent(style.size)}
          value={style.size}
          onInput={rangeOf("size")}
        />
        <span class="caption-style__value">{percent(style.size)}</span>
      </div>
      <div class="caption-style__row">
        <span class="caption-style__label" aria-hidden="true">
          Text colour
        </span>
        <input
          type="color"
          aria-label="Text colour"
          value={style.textColour}
          onInput={colourOf("textColour")}
        />
        <label class="caption-style__check">
          <input
            type="checkbox"
            aria-label="Bold"
            checked={style.bold}
            onChange={(event) => set({ bold: event.currentTarget.checked })}
          />
          <span aria-hidden="true">Bold</span>
        </label>
      </div>
      <div class="caption-style__row">
        <span class="caption-style__label" aria-hidden="true">
          Bar colour
        </span>
        <input
          type="color"
          aria-label="Bar colour"
          value={style.barColour}
          onInput={colourOf("barColour")}
        />
      </div>
      <div class="caption-style__row">
        <span class="caption-style__label" aria-hidden="true">
          Bar opacity
        </span>
        <input
          type="range"
          min={0}
          max={100}
          step={1}
          aria-label="Bar opacity"
          aria-valuetext={style.barOpacity === 0 ? "No bar" : percent(style.barOpacity)}
          value={style.barOpacity}
          onInput={rangeOf("barOpacity")}
        />
        <span class="caption-style__value">
          {style.barOpacity === 0 ? "No bar" : percent(style.barOpacity)}
        </span>
      </div>
      <div class="caption-style__row">
        <span class="caption-style__label" aria-hidden="true">
          Outline
        </span>
        <input
          type="range"
          min={0}
          max={MAX_OUTLINE}
          step={1}
          aria-label="Outline"
          aria-valuetext={style.outline === 0 ? "None" : percent(style.outline)}
          value={style.outline}
          onInput={rangeOf("outline")}
        />
        <span class="caption-style__value">
          {style.outline === 0 ? "None" : percent(style.outline)}
        </span>
      </div>
      <div class="caption-style__row">
        <span class="caption-style__label" aria-hidden="true">
          Outline colour
        </span>
        <input
          type="color"
          aria-label="Outline colour"
          value={style.outlineColour}
          onInput={colourOf("outlineColour")}
        />
      </div>
      <div class="caption-style__row">
        <span class="caption-style__label" aria-hidden="true">
          Shadow
        </span>
        <label class="caption-style__check">
          <input
            type="checkbox"
            aria-label="Shadow"
            checked={style.shadow}
            onChange={(event) => set({ shadow: event.currentTarget.checked })}
          />
          <span aria-hidden="true">Below the text</span>
        </label>
      </div>
      <div class="caption-style__row">
        <span class="caption-style__label" aria-hidden="true">
          Alignment
        </span>
        <select
          class="caption-style__select"
          aria-label="Alignment"
          value={style.align}
          onChange={(event) => set({ align: event.currentTarget.value as CaptionAlign })}
        >
          {ALIGNMENTS.map(([value, name]) => (
            <option key={value} value={value}>
              {name}
            </option>
          ))}
        </select>
      </div>
      <div class="caption-style__row">
        <span class="caption-style__label" aria-hidden="true">
          Font
        </span>
        <select
          class="caption-style__select"
          aria-label="Font"
          value={style.font}
          onChange={(event) => set({ font: event.currentTarget.value })}
        >
          <option value="">Standard</option>
          {style.font !== "" && !families.includes(style.font) && (
            // A project's family that this machine lacks, or that does not cover the text: it
            // stays chosen, and the drawing falls back to the standard families.
            <option value={style.font}>{style.font} (not available)</option>
          )}
          {families.map((family) => (
            <option key={family} value={family}>
              {family}
            </option>
          ))}
        </select>
      </div>
      <button type="button" class="btn btn-ghost caption-style__all" onClick={applyToAll}>
        Apply to all captions
      </button>
    </div>
  );
}

// The host's answers, by the script asked about: every card with the same letters asks once.
const familyCache = new Map<string, Promise<readonly string[]>>();

/** The families that cover `text`'s script, once the host has said; asked again as it changes. */
function useFamilies(fonts: FontLister | undefined, text: string): readonly string[] {
  const [families, setFamilies] = useState<readonly string[]>([]);
  const script = scriptOf(text);
  useEffect(() => {
    if (!fonts) return;
    let current = true;
    // A pause in the typing first: each key would otherwise ask the host again.
    const timer = setTimeout(() => {
      let answer = familyCache.get(script);
      if (!answer) {
        answer = fonts(script).catch(() => {
          familyCache.delete(script);
          return [];
        });
        familyCache.set(script, answer);
      }
      answer.then((list) => current && setFamilies(list));
    }, 250);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [fonts, script]);
  return families;
}

/** The look of a preset, in small, for its swatch. */
function swatchStyle(look: CaptionPreset["look"]): JSX.CSSProperties {
  const shadows: string[] = [];
  if (look.outline > 0) {
    const o = Math.max(1, Math.round(look.outline / 8));
    for (const [x, y] of [
      [o, 0],
      [-o, 0],
      [0, o],
      [0, -o],
      [o, o],
      [-o, -o],
      [o, -o],
      [-o, o],
    ])
      shadows.push(`${x}px ${y}px 0 ${look.outlineColour}`);
  }
  if (look.shadow) shadows.push("1px 1px 2px rgba(0, 0, 0, 0.8)");
  return {
    color: look.textColour,
    fontWeight: look.bold ? 700 : 400,
    textShadow: shadows.length > 0 ? shadows.join(", ") : undefined,
    background:
      look.barOpacity > 0
        ? `linear-gradient(${rgbaOf(look.barColour, look.barOpacity)}, ${rgbaOf(look.barColour, look.barOpacity)}), #9ca3af`
        : "#9ca3af",
  };
}

/** The "Preset" button and its menu of named swatches; arrow keys move, Escape closes. */
function PresetMenu({
  style,
  choose,
}: {
  style: CaptionStyle;
  choose(preset: CaptionPreset): void;
}) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const current = presetOf(style);

  const items = () => [
    ...(menu.current?.querySelectorAll<HTMLElement>("[role=menuitemradio]") ?? []),
  ];
  useEffect(() => {
    if (!open) return;
    const all = items();
    (all.find((item) => item.getAttribute("aria-checked") === "true") ?? all[0])?.focus();
    // A press anywhere else closes the menu, as a menu of the desktop does.
    const away = (event: PointerEvent) => {
      const target = event.target as Node;
      if (!menu.current?.contains(target) && !button.current?.contains(target)) setOpen(false);
    };
    window.addEventListener("pointerdown", away, true);
    return () => window.removeEventListener("pointerdown", away, true);
  }, [open]);

  const close = () => {
    setOpen(false);
    button.current?.focus();
  };
  const onMenuKey = (event: KeyboardEvent) => {
    const all = items();
    const at = all.indexOf(document.activeElement as HTMLElement);
    const focusAt = (i: number) => all[(i + all.length) % all.length]?.focus();
    switch (event.key) {
      case "ArrowDown":
        focusAt(at + 1);
        break;
      case "ArrowUp":
        focusAt(at - 1);
        break;
      case "Home":
        focusAt(0);
        break;
      case "End":
        focusAt(all.length - 1);
        break;
      case "Escape":
        close();
        break;
      case "Tab":
        setOpen(false);
        return;
      default:
        return;
    }
    event.preventDefault();
    event.stopPropagation();
  };

  return (
    <div class="preset-menu">
      <button
        type="button"
        ref={button}
        class="preset-menu__button"
        aria-label="Preset"
        aria-haspopup="menu"
        aria-expanded={open ? "true" : "false"}
        onClick={() => setOpen(!open)}
        onKeyDown={(event) => {
          if (event.key !== "ArrowDown") return;
          event.preventDefault();
          setOpen(true);
        }}
      >
        {current && (
          <span class="preset-swatch" style={swatchStyle(current.look)} aria-hidden="true"></span>
        )}
        <span class="preset-menu__name">{current?.name ?? CUSTOM_PRESET_NAME}</span>
        <span class="preset-menu__caret" aria-hidden="true">
          ▾
        </span>
      </button>
      {open && (
        <div
          class="preset-menu__list"
          role="menu"
          aria-label="Presets"
          ref={menu}
          onKeyDown={onMenuKey}
        >
          {PRESETS.map((preset) => (
            <button
              type="button"
              key={preset.name}
              role="menuitemradio"
              aria-checked={preset === current ? "true" : "false"}
              class="preset-menu__item"
              tabIndex={-1}
              onClick={() => {
                choose(preset);
                close();
              }}
            >
              <span
                class="preset-swatch"
                style={swatchStyle(preset.look)}
                aria-hidden="true"
              ></span>
              {preset.name}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
