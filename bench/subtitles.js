// Subtitle files in the real page (run: tests/under_x.sh build/test/quorvex-e2e --time-limit 600
// bench/subtitles.js). An SRT of 10,000 cues, written here: the time from File → Import
// Subtitles… (the open dialog answered at once) until the editor is drawn with the new list
// (the cards in view drawn, the space of all 10,000 kept; the goal: under 300 ms); and from File → Export Subtitles… (the save dialog answered at once)
// until the file is written (the goal: under 100 ms), for SRT and WebVTT. Each is measured RUNS
// times and every run printed with the best; figures only, no limits.

const RUNS = 3;
const CUES = 10000;
const $$ = (sel) => [...document.querySelectorAll(sel)];
const nextPaint = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const clock = (ms) => {
  const pad = (n, w = 2) => String(n).padStart(w, "0");
  return `${pad(Math.floor(ms / 3600000))}:${pad(Math.floor(ms / 60000) % 60)}:${pad(Math.floor(ms / 1000) % 60)},${pad(ms % 1000, 3)}`;
};

// Subtitles go with a video: the 6 s clip is chosen first (the cues run past its end, which
// changes nothing here).
await t.pick(`${t.fixtures}/clip_6s.mp4`);
await nextPaint();

// 10,000 cues of 2 s with 500 ms between them, one or two lines each.
const lines = [];
for (let i = 0; i < CUES; i++) {
  const start = i * 2500;
  lines.push(`${i + 1}`, `${clock(start)} --> ${clock(start + 2000)}`, `Cue number ${i + 1} says a few words`);
  if (i % 2) lines.push("and goes on to a second line");
  lines.push("");
}
const srt = `${t.tmp}/many.srt`;
t.queueDialog("save", srt);
await HostBridge.invoke("plugin:dialog|save", { options: { defaultPath: "many.srt" } });
const bytes = new TextEncoder().encode(lines.join("\r\n"));
await HostBridge.invoke("plugin:fs|write_file", bytes, { headers: { path: encodeURIComponent(srt) } });
t.log(`subtitles: an SRT of ${CUES} cues, ${bytes.length} bytes`);

async function menu(name) {
  const event = new CustomEvent(name, { detail: {} });
  window.dispatchEvent(event);
  await event.detail.ended;
}

const imports = [];
const exports = { srt: [], vtt: [] };
for (let run = 0; run < RUNS; run++) {
  // Back to one card first, so that every import draws all of its cards anew.
  t.queueDialog("open", `${t.fixtures}/three_cues.srt`);
  await menu("quorvex-import-subtitles");
  await nextPaint();
  t.queueDialog("open", srt);
  const started = performance.now();
  await menu("quorvex-import-subtitles");
  await t.waitFor(
    () => document.querySelector(".overlay-card .field-input")?.value === "Cue number 1 says a few words",
    "the imported cards",
    60000,
  );
  await nextPaint();
  imports.push(performance.now() - started);
  for (const format of ["srt", "vtt"]) {
    t.queueDialog("save", `${t.tmp}/out.${format}`);
    const began = performance.now();
    await menu("quorvex-export-subtitles");
    exports[format].push(performance.now() - began);
  }
}
// Every cue is there: the last card is drawn once the list is scrolled to its end.
const panel = document.querySelector(".controls-panel");
panel.scrollTop = panel.scrollHeight;
await nextPaint();
await nextPaint();
const lastCard = $$(".overlay-card").pop();
t.equal(
  [lastCard?.querySelector(".overlay-card-label")?.textContent, lastCard?.querySelector(".field-input")?.value],
  [`TEXT ${CUES}`, `Cue number ${CUES} says a few words and goes on to a second line`],
  "the last cue's card at the end of the list",
);
t.log(`subtitles: ${$$(".overlay-card").length} cards drawn of ${CUES}`);
const written = await (await fetch(HostBridge.convertFileSrc(`${t.tmp}/out.srt`))).text().catch(() => "");
t.check(written.startsWith("1\n00:00:00,000 --> 00:00:02,000\nCue number 1 says a few words\n"), "the SRT written");
const show = (list) => `${list.map((ms) => ms.toFixed(1)).join(", ")} ms (best ${Math.min(...list).toFixed(1)})`;
t.log(`subtitles: import of ${CUES} cues until the editor is drawn: ${show(imports)} (goal < 300)`);
t.log(`subtitles: export of ${CUES} cues as SRT: ${show(exports.srt)} (goal < 100)`);
t.log(`subtitles: export of ${CUES} cues as WebVTT: ${show(exports.vtt)} (goal < 100)`);
