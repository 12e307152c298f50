// How long a cheap command waits while the host takes in a large JSON body
// (run: tests/under_x.sh build/test/quorvex-e2e --stalls --time-limit 300 bench/carrier_busy.js;
// --stalls adds a line for every stretch over 50 ms in which the host's main loop was busy).
// A 40 MB JSON array is sent once as the body of plugin:fs|write_file and once as the `data` of
// plugin:fs|write; while each is outstanding, the page sends plugin:app|version every 10 ms and
// times each round trip. Prints the worst and the median round trip (goal: under 100 ms) and
// how long the large command itself took. Figures only; nothing here fails on a slow machine.
//
// The large bodies are turned into JSON text before the clock starts and sent over the carrier
// as HostBridge.invoke sends them, so that the figures are the host's, not the page's encoding.
const invoke = HostBridge.invoke;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const carrier = (command) => `ipc://localhost/${encodeURIComponent(command)}`;

// About 40 MB of JSON text: byte values 0-255 written as decimal numbers.
const count = Number(globalThis.BUSY_COUNT ?? 11 * 1024 * 1024);
const values = new Array(count);
for (let i = 0; i < count; i++) values[i] = (i * 7919) & 0xff;
const array = JSON.stringify(values);
t.log(`body: ${(array.length / 1e6).toFixed(1)} MB of JSON, ${count} bytes`);

const path = `${t.tmp}/busy.bin`;
t.queueDialog("save", path);
await invoke("plugin:dialog|save", { options: {} });
for (let i = 0; i < 20; i++) await invoke("plugin:app|version"); // warm up

// Sends the large command, then pings until it settles.
async function measure(label, command, body, headers = {}) {
  let settled = false;
  const started = performance.now();
  const big = fetch(carrier(command), {
    method: "POST",
    body,
    headers: { "Content-Type": "application/json", ...headers },
  }).then(async (r) => `${r.status} ${await r.text()}`);
  big.finally(() => (settled = true));
  const pings = [];
  const slow = [];
  while (!settled) {
    const start = performance.now();
    await invoke("plugin:app|version");
    pings.push(performance.now() - start);
    if (pings[pings.length - 1] > 100)
      slow.push(`#${pings.length} at ${(start - started).toFixed(0)} ms: ${pings[pings.length - 1].toFixed(0)} ms`);
    await t.sleep(10);
  }
  const outcome = await big;
  const total = performance.now() - started;
  const sorted = [...pings].sort((a, b) => a - b);
  t.log(
    `${label}: answered ${outcome} after ${total.toFixed(0)} ms; ${pings.length} pings meanwhile: ` +
      `worst ${Math.max(0, ...pings).toFixed(1)} ms, second worst ${(sorted[sorted.length - 2] ?? 0).toFixed(1)} ms, ` +
      `median ${(pings.length ? median(pings) : 0).toFixed(1)} ms (goal < 100 ms)`,
  );
  if (slow.length) t.log(`${label}: pings over 100 ms: ${slow.join("; ")}`);
}

await measure("write_file, 40 MB JSON body", "plugin:fs|write_file", array, {
  path: encodeURIComponent(path),
  options: "undefined",
});
t.equal((await invoke("plugin:fs|stat", { path })).size, count, "the file holds every byte");

const rid = await invoke("plugin:fs|open", { path, options: { write: true, truncate: true } });
await measure("fs|write, 40 MB JSON data", "plugin:fs|write", `{"rid":${rid},"data":${array}}`);
await invoke("plugin:resources|close", { rid });
t.equal((await invoke("plugin:fs|stat", { path })).size, count, "the streamed file holds every byte");
