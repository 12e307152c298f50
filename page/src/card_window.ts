// A long caption list (an imported subtitle file of thousands of cues) draws only the cards in
// and near the view, with the space of the others kept above and below them, so that the
// editor shows at once and stays quick to edit. Short lists, which is what hand-made captions
// are, draw every card as always.

import { useEffect, useLayoutEffect, useState, type MutableRef } from "preact/hooks";

/** From this many captions on, only the cards near the view are drawn. */
export const WINDOW_FROM = 200;
/** Cards drawn beyond each edge of the view, so that scrolling shows no gap. */
const OVERSCAN = 8;
/** The list's gap between cards (.overlay-list). */
const GAP_PX = 8;
/** A card's height until one is measured. */
const FIRST_GUESS_PX = 230;

export interface CardWindow {
  /** The first card drawn and the one after the last. */
  first: number;
  last: number;
  /** The space of the cards not drawn, above and below. */
  before: number;
  after: number;
}

export function cardWindowFor(
  count: number,
  cardPx: number,
  viewTop: number,
  viewHeight: number,
): CardWindow {
  if (count < WINDOW_FROM) return { first: 0, last: count, before: 0, after: 0 };
  const step = cardPx + GAP_PX;
  const first = Math.max(0, Math.min(count - 1, Math.floor(viewTop / step) - OVERSCAN));
  const last = Math.min(count, Math.ceil((viewTop + viewHeight) / step) + OVERSCAN);
  return { first, last, before: first * step, after: (count - last) * step };
}

/**
 * The window of `count` cards in `list`, following the scrolling of the panel it lies in.
 * `reveal(index)` scrolls that card into view (drawing it first when it is not drawn).
 */
export function useCardWindow(
  count: number,
  list: MutableRef<HTMLDivElement | null>,
): CardWindow & { reveal(index: number): void } {
  const [view, setView] = useState({ top: 0, height: 800 });
  const [cardPx, setCardPx] = useState(FIRST_GUESS_PX);
  const windowed = count >= WINDOW_FROM;

  useEffect(() => {
    const panel = list.current?.closest<HTMLElement>(".panel");
    if (!windowed || !panel) return;
    let frame = 0;
    const read = () => {
      frame = 0;
      const listTop = list.current ? list.current.offsetTop - panel.offsetTop : 0;
      setView((old) => {
        const top = panel.scrollTop - listTop;
        const height = panel.clientHeight;
        return old.top === top && old.height === height ? old : { top, height };
      });
    };
    const onScroll = () => {
      if (!frame) frame = requestAnimationFrame(read);
    };
    read();
    panel.addEventListener("scroll", onScroll, { passive: true });
    window.addEventListener("resize", onScroll);
    return () => {
      panel.removeEventListener("scroll", onScroll);
      window.removeEventListener("resize", onScroll);
      if (frame) cancelAnimationFrame(frame);
    };
  }, [windowed]);

  // The cards' height as drawn: the mean of those drawn, from the first one's top to the last
  // one's bottom (the selected card's border and a card's notes make them differ a little).
  useLayoutEffect(() => {
    if (!windowed) return;
    const drawn = list.current?.querySelectorAll<HTMLElement>(".overlay-card");
    if (!drawn || drawn.length === 0) return;
    const first = drawn[0];
    const last = drawn[drawn.length - 1];
    const span = last.offsetTop + last.offsetHeight - first.offsetTop + GAP_PX;
    const height = span / drawn.length - GAP_PX;
    // Small differences are left alone: a new height moves the window, which may bring cards
    // of a slightly different mean, and the two must not chase each other.
    if (height > 0 && Math.abs(height - cardPx) > 2) setCardPx(height);
  });

  const shown = cardWindowFor(count, cardPx, view.top, view.height);
  const reveal = (index: number) => {
    const card = list.current?.querySelector(`[data-card="${index}"]`);
    if (card) {
      card.scrollIntoView({ block: "nearest" });
      return;
    }
    const panel = list.current?.closest<HTMLElement>(".panel");
    if (!panel || !list.current) return;
    const listTop = list.current.offsetTop - panel.offsetTop;
    panel.scrollTop = listTop + index * (cardPx + GAP_PX) - panel.clientHeight / 3;
    setView({ top: panel.scrollTop - listTop, height: panel.clientHeight });
  };
  return { ...shown, reveal };
}
