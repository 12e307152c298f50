// Timed captions in the real window: a 6 s clip, an SRT of three cues imported through the
// File menu's event (the open dialog answered), the preview at 1.0, 2.5 and 4.0 s showing exactly
// the cue of that time, the timeline's blocks where the cues are, and a drag of a block's edge
// on the timeline retiming its cue, which the card and the preview then follow.

const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const bars = () => $$(".quor-overlay-bar").map((bar) => bar.textContent);

async function seek(video, seconds) {
  const seeked = new Promise((resolve) => video.addEventListener("seeked", () => resolve(true), { once: true }));
  video.currentTime = seconds;
  const ended = await Promise.race([seeked, t.sleep(30000).then(() => false)]);
  t.check(ended, `the seek to ${seconds} s ended`);
  await nextFrame();
  await nextFrame();
}

await t.pick(`${t.fixtures}/clip_6s.mp4`);
const video = $("video.preview-media");
await t.waitFor(() => video.readyState >= 1 && video.duration > 0, "the clip's length", 15000);

// File → Import Subtitles…, as the host's menu item asks for it.
t.queueDialog("open", `${t.fixtures}/three_cues.srt`);
const event = new CustomEvent("quorvex-import-subtitles", { detail: {} });
window.dispatchEvent(event);
await event.detail.ended;
await nextFrame();
t.equal(
  $$(".overlay-card").map((card) => [
    $(".field-input", card).value,
    $('input[aria-label$=" from"]', card)?.value,
    $('input[aria-label$=" to"]', card)?.value,
    $('input[type="range"]', card).value,
  ]),
  [
    ["first line", "0:00.500", "0:02.000", "85"],
    ["second line", "0:02.000", "0:03.500", "85"],
    ["third line", "0:03.800", "0:05.000", "85"],
  ],
  "one card per cue, tags dropped, line breaks made spaces, at 85 %",
);

for (const [seconds, shown] of [[1.0, ["first line"]], [2.5, ["second line"]], [4.0, ["third line"]], [3.6, []], [0.2, []]]) {
  await seek(video, seconds);
  t.equal(bars(), shown, `the preview at ${seconds} s`);
}

// The timeline: the three blocks where their cues are on the 6 s axis.
const track = $(".timeline-track");
await t.waitFor(() => $$(".timeline-block").length === 3, "the timeline's blocks");
const box = track.getBoundingClientRect();
const at = (ms) => box.left + (ms / (video.duration * 1000)) * box.width;
const blocks = $$(".timeline-block");
t.equal(
  blocks.map((block) => {
    const r = block.getBoundingClientRect();
    return [Math.abs(r.left - at([500, 2000, 3800][blocks.indexOf(block)])) < 2, block.textContent];
  }),
  [[true, "first line"], [true, "second line"], [true, "third line"]],
  "blocks on the time axis",
);

// Drag the third block's left edge from 3.8 s to 3.0 s.
const third = blocks[2];
const edge = third.getBoundingClientRect().left + 2;
const pointer = (type, x) =>
  third.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: box.top + box.height / 2, button: 0, pointerId: 7, isPrimary: true }));
pointer("pointerdown", edge);
for (let step = 1; step <= 5; step++) pointer("pointermove", edge + ((at(3000) - at(3800)) * step) / 5);
pointer("pointerup", edge + (at(3000) - at(3800)));
await nextFrame();
const from = $('input[aria-label="Caption 3 from"]').value;
const [m, s] = from.split(":");
const fromMs = Number(m) * 60000 + Number(s) * 1000;
t.check(Math.abs(fromMs - 3000) <= 1000 * (video.duration / box.width) * 2, `the cue now starts near 3.0 s (${from})`);
t.equal($('input[aria-label="Caption 3 to"]').value, "0:05.000", "its end stays");
t.check($$(".overlay-card")[2].classList.contains("overlay-card--active"), "the dragged caption is selected");
t.check($$(".timeline-block")[2].classList.contains("timeline-block--selected"), "its block is marked");
await seek(video, 3.6);
t.equal(bars(), ["third line"], "the preview at 3.6 s follows the retimed cue");
await seek(video, 3.2);
t.equal(bars(), ["second line", "third line"], "both where they now overlap");

// A malformed file leaves the captions as they were and says where it broke.
const broken = `${t.tmp}/broken.srt`;
t.queueDialog("save", broken);
await HostBridge.invoke("plugin:dialog|save", { options: { defaultPath: "broken.srt" } });
await HostBridge.invoke("plugin:fs|write_file", new TextEncoder().encode("1\n00:00:01,000 --> 00:00:02,000\nok\n\n2\n00:00:03 --> 00:00:04\nbad\n"), { headers: { path: encodeURIComponent(broken) } });
t.queueDialog("open", broken);
const again = new CustomEvent("quorvex-import-subtitles", { detail: {} });
window.dispatchEvent(again);
await again.detail.ended;
await nextFrame();
t.equal($$(".overlay-card").length, 3, "the captions stay");
t.equal($(".editor-message span")?.textContent, "Could not import broken.srt. Line 6: expected a time line such as 00:00:01,000 --> 00:00:02,500.", "the message names the first bad line");
