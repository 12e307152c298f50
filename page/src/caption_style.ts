// A caption's look: its text's size, colour, weight, alignment and family, its bar's colour and
// opacity (none at 0), an outline and a shadow. A caption without a style has the standard look,
// the dark translucent bar with white text, which `STANDARD_STYLE` spells out; a style equal to
// it is dropped, so an unstyled caption stays unstyled in projects and comparisons.

export type CaptionAlign = "center" | "left" | "right";

export interface CaptionStyle {
  /** The text's size in percent of the standard size for the picture's width, 50 to 300. */
  readonly size: number;
  /** "#rrggbb", lower case. */
  readonly textColour: string;
  readonly barColour: string;
  /** The bar's opacity in percent, 0 (no bar) to 100. */
  readonly barOpacity: number;
  /** The outline's width in percent of the text's size, 0 (none) to 25. */
  readonly outline: number;
  readonly outlineColour: string;
  readonly shadow: boolean;
  readonly bold: boolean;
  readonly align: CaptionAlign;
  /** A font family the user chose; "" for the standard families. */
  readonly font: string;
}

export const MIN_TEXT_SIZE = 50;
export const MAX_TEXT_SIZE = 300;
export const MAX_OUTLINE = 25;
/** The longest family name a style holds, in UTF-16 units. */
export const MAX_FONT_NAME = 100;

export const STANDARD_STYLE: CaptionStyle = {
  size: 100,
  textColour: "#ffffff",
  barColour: "#000000",
  barOpacity: 42,
  outline: 0,
  outlineColour: "#000000",
  shadow: false,
  bold: false,
  align: "center",
  font: "",
};

/** The parts of a style a preset sets; size, alignment and family stay the user's. */
export type PresetLook = Omit<CaptionStyle, "size" | "align" | "font">;

export interface CaptionPreset {
  readonly name: string;
  readonly look: PresetLook;
}

const lookOf = ({ size: _s, align: _a, font: _f, ...look }: CaptionStyle): PresetLook => look;

export const PRESETS: readonly CaptionPreset[] = [
  { name: "Classic bar", look: lookOf(STANDARD_STYLE) },
  {
    name: "Outlined",
    look: {
      ...lookOf(STANDARD_STYLE),
      barOpacity: 0,
      outline: 12,
      outlineColour: "#000000",
      bold: true,
    },
  },
  {
    name: "Yellow shadow",
    look: {
      ...lookOf(STANDARD_STYLE),
      textColour: "#ffd60a",
      barOpacity: 0,
      shadow: true,
      bold: true,
    },
  },
  {
    name: "Solid bar",
    look: { ...lookOf(STANDARD_STYLE), barColour: "#e4405f", barOpacity: 100, bold: true },
  },
  {
    name: "Black on white",
    look: {
      ...lookOf(STANDARD_STYLE),
      textColour: "#111111",
      barColour: "#ffffff",
      barOpacity: 100,
    },
  },
];

const KEYS = Object.keys(STANDARD_STYLE) as (keyof CaptionStyle)[];
const LOOK_KEYS = Object.keys(PRESETS[0].look) as (keyof PresetLook)[];

export function sameStyle(a: CaptionStyle | undefined, b: CaptionStyle | undefined): boolean {
  const x = a ?? STANDARD_STYLE;
  const y = b ?? STANDARD_STYLE;
  return x === y || KEYS.every((key) => x[key] === y[key]);
}

/** The style a caption keeps: none for the standard look. */
export function keptStyle(style: CaptionStyle | undefined): CaptionStyle | undefined {
  return style === undefined || sameStyle(style, STANDARD_STYLE) ? undefined : style;
}

/** `style` with a preset's look; its size, alignment and family kept. */
export function withPreset(style: CaptionStyle | undefined, preset: CaptionPreset): CaptionStyle {
  return { ...(style ?? STANDARD_STYLE), ...preset.look };
}

/** The preset whose look `style` has, if any. */
export function presetOf(style: CaptionStyle | undefined): CaptionPreset | undefined {
  const s = style ?? STANDARD_STYLE;
  return PRESETS.find((preset) => LOOK_KEYS.every((key) => preset.look[key] === s[key]));
}

const COLOUR = /^#[0-9a-f]{6}$/;

const isWhole = (value: unknown, min: number, max: number) =>
  Number.isInteger(value) && (value as number) >= min && (value as number) <= max;

/** A family name the drawing can quote: no control characters, at most MAX_FONT_NAME units. */
export function isFontName(value: unknown): value is string {
  // eslint-disable-next-line no-control-regex
  return (
    typeof value === "string" &&
    value.length <= MAX_FONT_NAME &&
    !/[\u0000-\u001f\u007f-\u009f]/.test(value)
  );
}

/** Whether `value` is a whole style, exactly as a project or the host holds it. */
export function isCaptionStyle(value: unknown): value is CaptionStyle {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const record = value as Record<string, unknown>;
  if (Object.keys(record).length !== KEYS.length || !KEYS.every((key) => key in record))
    return false;
  const s = record as unknown as CaptionStyle;
  return (
    isWhole(s.size, MIN_TEXT_SIZE, MAX_TEXT_SIZE) &&
    typeof s.textColour === "string" &&
    COLOUR.test(s.textColour) &&
    typeof s.barColour === "string" &&
    COLOUR.test(s.barColour) &&
    isWhole(s.barOpacity, 0, 100) &&
    isWhole(s.outline, 0, MAX_OUTLINE) &&
    typeof s.outlineColour === "string" &&
    COLOUR.test(s.outlineColour) &&
    typeof s.shadow === "boolean" &&
    typeof s.bold === "boolean" &&
    (s.align === "center" || s.align === "left" || s.align === "right") &&
    isFontName(s.font)
  );
}

/** A copy holding only the style's own fields, in their order. */
export function copyStyle(style: CaptionStyle): CaptionStyle {
  return Object.fromEntries(KEYS.map((key) => [key, style[key]])) as unknown as CaptionStyle;
}

/** "#rrggbb" and an opacity in percent as a canvas colour: "rgba(0, 0, 0, 0.42)". */
export function rgbaOf(colour: string, opacityPercent: number): string {
  const n = Number.parseInt(colour.slice(1), 16);
  return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, ${opacityPercent / 100})`;
}

/** A family name as a CSS string, for a font shorthand. */
export function cssFamily(name: string): string {
  return `"${name.replace(/\\/g, "\\\\").replace(/"/g, '\\"')}"`;
}
