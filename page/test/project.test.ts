// Projects as the page hands them to the host and takes them back: the captions' styles.

import { describe, expect, it } from "vitest";
import { STANDARD_STYLE, type CaptionStyle } from "../src/caption_style";
import type { EditorDocument } from "../src/editor";
import type { Overlay } from "../src/model";
import { contentOf, readOpenedProject } from "../src/project";

const LOOK: CaptionStyle = {
  size: 140,
  textColour: "#ffd60a",
  barColour: "#000000",
  barOpacity: 0,
  outline: 12,
  outlineColour: "#101010",
  shadow: true,
  bold: true,
  align: "left",
  font: "DejaVu Sans",
};

const documentWith = (overlays: Overlay[]): EditorDocument => ({
  captions: { overlays, selectedIndex: 0 },
  media: null,
});

const answer = (captions: unknown[]) => ({
  project: { captions, editor: { selectedIndex: 0 }, media: null },
  media: "none",
});

describe("a project's caption styles", () => {
  it("are handed to the host with the style's own fields only, and none for the standard look", () => {
    const extra = { ...LOOK, colour: "red" } as CaptionStyle;
    const content = contentOf(
      documentWith([
        { text: "styled", position: 50, style: extra },
        { text: "standard", position: 50, style: { ...STANDARD_STYLE } },
        { text: "plain", position: 50 },
      ]),
    );
    expect(content.captions).toEqual([
      { text: "styled", position: 50, style: LOOK },
      { text: "standard", position: 50 },
      { text: "plain", position: 50 },
    ]);
    // In the documented order, as the host writes it.
    expect(Object.keys(content.captions[0].style ?? {})).toEqual(Object.keys(STANDARD_STYLE));
  });

  it("come back from the host's answer as they were", () => {
    const captions = [
      { text: "a", position: 85, start: 500, end: 2000, style: LOOK },
      { text: "b", position: 50 },
    ];
    expect(readOpenedProject(answer(captions))?.project.captions).toEqual(captions);
    // A file may hold the standard look as a style: the editor takes it as no style.
    const standard = [{ text: "s", position: 50, style: STANDARD_STYLE }];
    expect(readOpenedProject(answer(standard))?.project.captions).toEqual([
      { text: "s", position: 50 },
    ]);
  });

  it("refuse an answer whose style is off", () => {
    const off: unknown[] = [
      null,
      "bold",
      [],
      {},
      { ...LOOK, size: 301 },
      { ...LOOK, size: 49 },
      { ...LOOK, textColour: "#FFFFFF" },
      { ...LOOK, barColour: "#fff" },
      { ...LOOK, barOpacity: 101 },
      { ...LOOK, outline: 26 },
      { ...LOOK, outlineColour: 0 },
      { ...LOOK, shadow: 1 },
      { ...LOOK, bold: "true" },
      { ...LOOK, align: "centre" },
      { ...LOOK, font: "x".repeat(101) },
      { ...LOOK, font: "Sans\u0085" },
      { ...LOOK, extra: 1 },
      Object.fromEntries(Object.entries(LOOK).filter(([key]) => key !== "font")),
    ];
    for (const style of off)
      expect(readOpenedProject(answer([{ text: "a", position: 50, style }]))).toBeNull();
  });
});
