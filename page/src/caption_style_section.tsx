// A card's style section: the caption's look, set by a preset from a menu of swatches or control
// by control (size, colours, bar opacity, outline, shadow, weight, alignment, family), and
// copied to every caption at once. Each control names itself; the section is a group named
// after its caption, so a screen reader hears "Caption 2 style" on entering it.

import { useEffect, useRef, useState } from "preact/hooks";
import type { ComponentChildren, JSX } from "preact";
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

type RangeKey = "size" | "barOpacity" | "outline";
type ColourKey = "textColour" | "barColour" | "outlineColour";
type CheckKey = "bold" | "shadow";

/** The sliders: their name, range, and how their value reads (0 may read as a word). */
const RANGES: readonly {
  key: RangeKey;
  name: string;
  min: number;
  max: number;
  step: number;
  zero?: string;
}[] = [
  { key: "size", name: "Text size", min: MIN_TEXT_SIZE, max: MAX_TEXT_SIZE, step: 5 },
  { key: "barOpacity", name: "Bar opacity", min: 0, max: 100, step: 1, zero: "No bar" },
  { key: "outline", name: "Outline", min: 0, max: MAX_OUTLINE, step: 1, zero: "None" },
];
const range = (key: RangeKey) => RANGES.find((r) => r.key === key)!;

export function CaptionStyleSection(props: CaptionStyleSectionProps) {
  const { number, text, change, applyToAll, fonts } = props;
  const style = props.style ?? STANDARD_STYLE;
  const families = useFamilies(fonts, text);

  const slider = (key: RangeKey) => {
    const { name, min, max, step, zero } = range(key);
    const shown = style[key] === 0 && zero ? zero : percent(style[key]);
    return (
      <Row label={name}>
        <input
          type="range"
          min={min}
          max={max}
          step={step}
          aria-label={name}
          aria-valuetext={shown}
          value={style[key]}
          onInput={(event) => change({ [key]: event.currentTarget.valueAsNumber })}
        />
        <span class="caption-style__value">{shown}</span>
      </Row>
    );
  };
  const colour = (key: ColourKey, name: string) => (
    <input
      type="color"
      aria-label={name}
      value={style[key]}
      onInput={(event) => change({ [key]: event.currentTarget.value.toLowerCase() })}
    />
  );
  const check = (key: CheckKey, name: string, shown = name) => (
    <label class="caption-style__check">
      <input
        type="checkbox"
        aria-label={name}
        checked={style[key]}
        onChange={(event) => change({ [key]: event.currentTarget.checked })}
      />
      <span aria-hidden="true">{shown}</span>
    </label>
  );

  return (
    <div
      class="caption-style"
      role="group"
      aria-label={`Caption ${number} style`}
      id={`caption-${number}-style`}
      onClick={(event) => event.stopPropagation()}
    >
      <Row label="Preset">
        <PresetMenu style={style} choose={(preset) => change(preset.look)} />
      </Row>
      {slider("size")}
      <Row label="Text colour">
        {colour("textColour", "Text colour")}
        {check("bold", "Bold")}
      </Row>
      <Row label="Bar colour">{colour("barColour", "Bar colour")}</Row>
      {slider("barOpacity")}
      {slider("outline")}
      <Row label="Outline colour">{colour("outlineColour", "Outline colour")}</Row>
      <Row label="Shadow">{check("shadow", "Shadow", "Below the text")}</Row>
      <Row label="Alignment">
        <select
          class="caption-style__select"
          aria-label="Alignment"
          value={style.align}
          onChange={(event) => change({ align: event.currentTarget.value as CaptionAlign })}
        >
          {ALIGNMENTS.map(([value, name]) => (
            <option key={value} value={value}>
              {name}
            </option>
          ))}
        </select>
      </Row>
      <Row label="Font">
        <select
          class="caption-style__select"
          aria-label="Font"
          value={style.font}
          onChange={(event) => change({ font: event.currentTarget.value })}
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
      </Row>
      <button type="button" class="btn btn-ghost caption-style__all" onClick={applyToAll}>
        Apply to all captions
      </button>
    </div>
  );
}

/** One line of the section: its label as seen (each control names itself), then the controls. */
function Row({ label, children }: { label: string; children: ComponentChildren }) {
  return (
    <div class="caption-style__row">
      <span class="caption-style__label" aria-hidden="true">
        {label}
      </span>
      {children}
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
