// Driven by preview_pointer.sh with a real pointer: the caption bar at 50 % lies over the video
// player's start button, and a click there must still start the video; then a press on the bar
// selects its caption and a drag moves it from 50 % to about 70 %, the slider following.
const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
const cards = () => $$(".overlay-card");

await t.pick(`${t.fixtures}/clip.mp4`);
const video = $("video.preview-media");
t.check(video && !$(".file-drop-problem"), "the video is on screen");
// A second caption, selected as a new one is; the bar of the first stays at 50 %.
// The caption list's own button (a video's cards have buttons of the same look for their times).
$$("button").find((b) => b.textContent.trim() === "+ Add Text").click();
await t.waitFor(() => cards().length === 2 && cards()[1].classList.contains("overlay-card--active"), "a second card");
// The bars follow the preview's new size a frame after it changed.
for (let i = 0; i < 3; i++) await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const box = video.getBoundingClientRect();
const bar = $$(".quor-overlay-bar")[0].getBoundingClientRect();
const centreX = box.left + box.width / 2;
const centreY = box.top + box.height / 2;
t.check(bar.top < centreY && bar.bottom > centreY, `the first bar (${bar.top}–${bar.bottom}) lies over the start button (${centreY})`);
t.log(`play ${Math.round(centreX)} ${Math.round(centreY)} ${innerHeight}`);

await t.waitFor(() => !video.paused && video.currentTime > 0.1, "the click on the start button to play the video", 30000);
t.equal(cards()[0].classList.contains("overlay-card--active"), false, "the click did not go to the bar");
video.pause();
// Grab the bar away from the player's controls: a fifth in from its left, at its middle.
const grabX = box.left + box.width / 5;
const grabY = (bar.top + bar.bottom) / 2;
const twentyPercent = (box.height * 20) / 100;
let released = false;
addEventListener("pointerup", () => (released = true));
t.log(`drag ${Math.round(grabX)} ${Math.round(grabY)} ${Math.round(grabY + twentyPercent)} ${innerHeight}`);

const slider = $('input[type="range"]', cards()[0]);
await t.waitFor(() => cards()[0].classList.contains("overlay-card--active"), "the press to select the first caption", 30000);
await t.waitFor(() => released, "the pointer to be let go", 30000);
await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const value = Number(slider.value);
t.log("moved", value);
t.check(value >= 68 && value <= 72, `the slider follows the drag to about 70 % (got ${value})`);
t.equal($$(".slider-label", cards()[0])[1].textContent, `${value}%`, "the card shows the new position");
const moved = $$(".quor-overlay-bar")[0].getBoundingClientRect();
t.check(moved.top > bar.top + twentyPercent * 0.8, `the bar moved down with the pointer (${bar.top} → ${moved.top})`);
t.equal(cards()[1].querySelector('input[type="range"]').value, "65", "the other caption stays where it was");
