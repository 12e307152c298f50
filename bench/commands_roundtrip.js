// Command round trips from the real page (run: quorvex-e2e bench/commands_roundtrip.js).
// Prints the median round trip of 200 tiny commands, and the median of five 20 MiB whole-file writes
// against five refused commands carrying the same body: what the transfer alone costs.
const invoke = HostBridge.invoke;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

for (let i = 0; i < 20; i++) await invoke("plugin:app|version");  // warm up
// The page's clock ticks in whole milliseconds: time 20 batches of 10 sequential calls.
const tiny = [];
for (let batch = 0; batch < 20; batch++) {
  const start = performance.now();
  for (let i = 0; i < 10; i++) await invoke("plugin:app|version");
  tiny.push((performance.now() - start) / 10);
}

const body = new Uint8Array(20 * 1024 * 1024);
for (let i = 0; i < body.length; i += 4096) body[i] = i & 0xff;
const path = `${t.tmp}/bench.bin`;
t.queueDialog("save", path);
await invoke("plugin:dialog|save", { options: {} });
const headers = { path: encodeURIComponent(path), options: "undefined" };
const writes = [], refused = [];
for (let i = 0; i < 5; i++) {
  let start = performance.now();
  await invoke("plugin:fs|write_file", body, { headers });
  writes.push(performance.now() - start);
  start = performance.now();
  try {
    await invoke("plugin:fs|read", body, { headers });
  } catch (_) {
    // refused, as intended: only the transfer was paid
  }
  refused.push(performance.now() - start);
}
t.equal((await invoke("plugin:fs|stat", { path })).size, body.length, "the file was written");
const ratio = median(writes) / median(refused);
t.log(`tiny round trip median: ${median(tiny).toFixed(3)} ms (goal <= 1 ms)`);
t.log(`write_file 20 MiB median: ${median(writes).toFixed(1)} ms; refused 20 MiB median: ${median(refused).toFixed(1)} ms; ratio ${ratio.toFixed(2)} (goal <= 1.3)`);
