// The editor as it first appears: one selected caption over the empty 9:16 checkerboard, in the
// two-column layout, with the entry document's head and the style sheet as shipped.

const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];

// Entry document.
t.equal(document.documentElement.lang, "en", "document language");
const describeHead = (el) =>
  [el.tagName, el.getAttribute("charset") || el.getAttribute("rel") || el.getAttribute("name") || el.getAttribute("type") || ""];
t.equal([...document.head.children].map(describeHead), [
  ["META", "UTF-8"],
  ["LINK", "icon"],
  ["META", "viewport"],
  ["TITLE", ""],
  ["SCRIPT", "module"],
  ["LINK", "stylesheet"],
], "head elements in order");
t.equal($('meta[name="viewport"]').content, "width=device-width, initial-scale=1.0", "viewport");
t.equal([...document.body.children].map((el) => [el.tagName, el.id]), [["DIV", "root"]], "body holds #root");
t.equal($('script[type="module"]').getAttribute("src"), "/assets/index-BPx_wukX.js", "script path");
t.check($('script[type="module"]').hasAttribute("crossorigin"), "script is crossorigin");
t.equal($('link[rel="stylesheet"]').getAttribute("href"), "/assets/index-r1SowDMr.css", "style sheet path");
t.check($('link[rel="stylesheet"]').hasAttribute("crossorigin"), "style sheet is crossorigin");
t.equal($('link[rel="icon"]').getAttribute("type"), "image/svg+xml", "icon type");
const icon = await fetch($('link[rel="icon"]').getAttribute("href"));
t.equal([icon.status, icon.headers.get("Content-Type")], [200, "image/svg+xml"], "icon is served");

// One card, selected, with the initial caption.
const cards = $$(".overlay-card");
t.equal(cards.length, 1, "one card");
const card = cards[0];
t.equal(card.className, "overlay-card overlay-card--active", "the card is active");
t.equal($(".overlay-card-label", card).textContent, "TEXT 1", "label");
t.equal($(".field-input", card).value, "night one in miami", "caption text");
t.equal($$(".slider-label", card).map((s) => s.textContent), ["Position", "50%"], "position labels");
t.equal($('input[type="range"]', card).value, "50", "slider value");
t.equal($(".overlay-card-delete"), null, "no remove button on the first card");

// Drop zone, buttons, no notice.
const zone = $(".file-drop");
t.equal(zone.className, "file-drop", "drop zone without a file");
t.equal([zone.getAttribute("role"), zone.tabIndex], ["button", 0], "drop zone is a focusable button");
t.equal(zone.innerText.replace(/\s+/g, " ").trim(), "+ Drop image or video here or click to browse", "drop zone texts");
t.equal($$("button.btn").map((b) => [b.className, b.textContent, b.disabled]), [
  ["btn btn-ghost", "+ Add Text", false],
  ["btn btn-primary", "Export PNG", false],
], "buttons");
t.equal($(".export-toast"), null, "no notice");

// Layout: 360 px controls column, preview takes the rest, page does not scroll.
const controls = $(".controls-panel");
t.equal(getComputedStyle(controls).width, "360px", "controls column width");
const preview = $(".preview-panel").getBoundingClientRect();
t.equal(Math.round(preview.left), 360, "preview column starts after the controls");
t.equal(Math.round(preview.right), document.documentElement.clientWidth, "preview column fills the rest");
t.equal(getComputedStyle(document.body).overflow, "hidden", "the page itself never scrolls");

// Checkerboard at 9:16 with the one bar over it, centred at 50 %.
const board = $(".preview-container > .checkerboard");
t.check(board, "checkerboard shown without media");
const box = board.getBoundingClientRect();
t.check(Math.abs(box.width / box.height - 9 / 16) < 0.01, `checkerboard is 9:16 (got ${box.width} × ${box.height})`);
t.check(box.width <= 400, "preview at most 400 px wide");
const bars = $$(".quor-overlay-bar");
t.equal(bars.map((b) => b.textContent), ["night one in miami"], "one bar");
const bar = bars[0].getBoundingClientRect();
t.check(Math.abs((bar.top + bar.bottom) / 2 - (box.top + box.bottom) / 2) < 1, "bar centred at 50 %");
t.equal(Math.round(bar.width), Math.round(box.width), "bar spans the preview");
// The bar itself is painted on the canvas under its handle, as the export paints it.
const canvas = $(".preview-bars__canvas");
const ratio = canvas.width / box.width;
const barPixel = [...canvas.getContext("2d").getImageData(Math.round(5 * ratio), Math.round((bar.top + 3 - box.top) * ratio), 1, 1).data];
t.check(barPixel[3] >= 106 && barPixel[3] <= 108 && barPixel[0] + barPixel[1] + barPixel[2] === 0,
  `bar colour black at 0.42 (got ${barPixel})`);

// The style sheet holds exactly these rules, in this order.
const sheet = [...document.styleSheets].find((s) => (s.href || "").endsWith("/assets/index-r1SowDMr.css"));
t.equal(sheet && [...sheet.cssRules].map((r) => r.selectorText ?? `@keyframes ${r.name}`), [
  ":root", "*", "body", "#root", ".app-layout",
  ".export-toast", ".export-toast__title", ".export-toast__message", ".export-toast__path",
  ".export-toast__action", ".export-toast__action:hover", ".export-toast__problem",
  ".panel", ".controls-panel", ".panel-header", ".panel-header h1", ".panel-subtitle",
  ".preview-panel", ".preview-container", ".preview-media", ".checkerboard",
  ".preview-media--pending", ".preview-pending", ".preview-pending__spinner", "@keyframes spin",
  ".preview-bars", ".preview-bars__canvas", ".quor-overlay-bar", ".quor-overlay-text", ".quor-overlay-grip",
  ".file-drop", ".file-drop:hover", ".file-drop--active", ".file-drop--has-file", ".file-drop-placeholder",
  ".file-drop-icon", ".file-drop-hint", ".file-drop-info", ".file-drop-name", ".file-drop-size",
  ".file-drop--refused, .file-drop--refused:hover", ".file-drop-reason",
  ".overlay-list", ".overlay-card", ".overlay-card--active", ".overlay-card-header", ".overlay-card-label",
  ".overlay-card-delete", ".overlay-card-delete:hover", ".field-input", ".field-input:focus",
  ".overlay-card-meta", ".overlay-card-notes", ".overlay-card-count", ".slider-row",
  ".slider-label", 'input[type="range"]',
  // A card's style section and its preset menu.
  ".overlay-card-style-toggle", ".overlay-card-style-toggle:hover", ".overlay-card-style-caret",
  ".overlay-card-style-name", ".overlay-card-style-name::before", ".caption-style", ".caption-style__row",
  ".caption-style__row > *", ".caption-style__label", ".caption-style__value", '.caption-style input[type="color"]',
  ".caption-style__check", ".caption-style__select, .preset-menu__button", ".caption-style__select", ".caption-style__all", ".preset-menu", ".preset-menu__button",
  ".preset-menu__name", ".preset-menu__caret", ".preset-menu__list", ".preset-menu__item",
  ".preset-menu__item:hover, .preset-menu__item:focus-visible", '.preset-menu__item[aria-checked="true"]',
  '.preset-menu__item[aria-checked="true"]::after', ".preset-swatch", ".preset-swatch::before",
  ".btn", ".btn:disabled", ".btn-primary", ".btn-primary:hover", ".btn-ghost", ".btn-ghost:hover",
  ".export-error",
  // A caption's times, the subtitle message and the timeline, which only a video shows.
  ".time-fields", ".time-row", ".time-label", ".time-input", ".time-input--invalid", ".time-button",
  ".time-message", ".editor-message", ".editor-message > span", ".editor-message__close",
  ".timeline", ".timeline:focus-visible", ".timeline-track", ".timeline-block", ".timeline-block--selected",
  ".timeline-block__text", ".timeline-playhead", ".preview-column", ".preview-column .preview-container",
], "style rules in order");
