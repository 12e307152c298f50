// The app under a flood of connections to the loopback relay (media_flood.sh sends it once this
// scenario logs the relay's port): the page stays responsive meanwhile, and afterwards a picked
// video still plays in the preview.

const $ = (sel) => document.querySelector(sel);

// What the element says about itself, logged when it does not play.
const state = (video) =>
  JSON.stringify({
    src: video.src,
    paused: video.paused,
    ended: video.ended,
    readyState: video.readyState,
    networkState: video.networkState,
    currentTime: video.currentTime,
    duration: video.duration,
    error: video.error?.code ?? null,
    buffered: Array.from({ length: video.buffered.length }, (_, i) => [
      video.buffered.start(i),
      video.buffered.end(i),
    ]),
  });

async function plays(name) {
  const video = $("video.preview-media");
  video.muted = true;
  const asked = performance.now();
  // Enough data to play through, not just the first frame: the engine acts on its loading
  // reports late, and a play() that comes before them can be paused for buffering for good.
  await t.waitFor(
    () => video.readyState >= 4 || video.error,
    `${name} to load`,
    15000,
  );
  const loaded = performance.now();
  // Where it stands before play(), not after: the promise settles on the page's thread, which a
  // busy machine can hold up until the two-second clip has nearly ended.
  const start = video.currentTime;
  await video
    .play()
    .catch((error) => t.log(`${name}: play refused:`, String(error)));
  const played = await t.waitFor(
    () => video.currentTime > start + 0.3,
    `${name} to play`,
    15000,
  );
  t.log(
    `${name}: loaded in ${Math.round(loaded - asked)} ms, played 0.3 s in ${Math.round(
      performance.now() - loaded,
    )} ms`,
  );
  if (!played)
    t.log(
      `${name} did not play: ${state(video)}; the element shown is ${
        video === $("video.preview-media") ? "still" : "no longer"
      } this one`,
    );
  return played;
}

await t.pick(`${t.fixtures}/clip.webm`);
t.check(await plays("clip.webm"), "a video plays before the flood");
t.log(`relay-port ${new URL($("video.preview-media").src).port}`);

// While the flood lasts (media_flood.sh logs nothing back; it runs about two seconds), the page's
// timers and commands keep answering.
// How many and how late are figures for the log, not pass marks: a loaded machine is slower.
const started = performance.now();
let ticks = 0;
const timer = setInterval(() => ticks++, 50);
let asked = 0;
let answers = 0;
while (performance.now() - started < 4000) {
  t.queueDialog("open", null);
  asked++;
  if ((await HostBridge.invoke("plugin:dialog|open", { options: {} })) === null)
    answers++;
  await t.sleep(100);
}
clearInterval(timer);
t.log(
  `during the flood: ${ticks} ticks of a 50 ms timer and ${answers} commands answered in ` +
    `${Math.round(performance.now() - started)} ms`,
);
t.check(ticks > 0, "timers kept running during the flood");
t.equal(answers, asked, "every command sent during the flood was answered");

// The flood's end is not signalled to the page: wait until the relay answers again (refused
// connections while every slot was taken are the point of the bound), then pick.
const relayUrl = $("video.preview-media").src;
t.check(
  await t.waitFor(
    async () =>
      (await fetch(relayUrl, { method: "HEAD" }).catch(() => null))?.ok,
    "the relay to answer again after the flood",
    30000,
  ),
  "the relay answers again after the flood",
);

await t.pick(`${t.fixtures}/clip.mp4`);
t.check(await plays("clip.mp4"), "a video plays after the flood");
