// How long a cheap command waits while the host takes in a large JSON body
// (run: tests/under_x.sh build/test/quorvex-e2e bench/carrier_busy.js).
// A 40 MB JSON array is sent once as the body of plugin:fs|write_file and once as the `data` of
// plugin:fs|write; while each is outstanding, the page sends plugin:app|version every 10 ms and
// times each round trip. Prints the worst and the median round trip (goal: under 100 ms) and
// how long the large command itself took. Figures only; nothing here fails on a slow machine.
const invoke = HostBridge.invoke;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// About 40 MB of JSON text: byte values 0-255 written as decimal numbers.
const count = 11 * 1024 * 1024;
const values = new Array(count);
for (let i = 0; i < count; i++) values[i] = (i * 7919) & 0xff;

const path = `${t.tmp}/busy.bin`;
t.queueDialog("save", path);
await invoke("plugin:dialog|save", { options: {} });
for (let i = 0; i < 20; i++) await invoke("plugin:app|version"); // warm up

// Sends the large command, then pings until it settles.
async function measure(label, send) {
  let settled = false;
  const started = performance.now();
  const big = send().then(
    () => "ok",
    (e) => `refused: ${e}`,
  );
  // The page's own work for the large call (turning it into JSON text) is done by now.
  const sent = performance.now();
  big.finally(() => (settled = true));
  const pings = [];
  while (!settled) {
    const start = performance.now();
    await invoke("plugin:app|version");
    pings.push(performance.now() - start);
    await t.sleep(10);
  }
  const outcome = await big;
  const total = performance.now() - started;
  t.log(
    `${label}: ${outcome}; page-side encoding ${(sent - started).toFixed(0)} ms, host answer after ` +
      `${(total - (sent - started)).toFixed(0)} ms; ${pings.length} pings meanwhile, worst ` +
      `${Math.max(0, ...pings).toFixed(1)} ms, median ${(pings.length ? median(pings) : 0).toFixed(1)} ms (goal < 100 ms)`,
  );
}

const headers = { path: encodeURIComponent(path), options: "undefined" };
await measure("write_file, 40 MB JSON body", () => invoke("plugin:fs|write_file", values, { headers }));
t.equal((await invoke("plugin:fs|stat", { path })).size, count, "the file holds every byte");

const rid = await invoke("plugin:fs|open", { path, options: { write: true, truncate: true } });
await measure("fs|write, 40 MB JSON data", () => invoke("plugin:fs|write", { rid, data: values }));
await invoke("plugin:resources|close", { rid });
t.equal((await invoke("plugin:fs|stat", { path })).size, count, "the streamed file holds every byte");
