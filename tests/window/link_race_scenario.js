// Writes and media reads from the real page while link_race.sh swaps links in the picked folder
// (the link "link" between a file inside and one outside, the folder "dir" with a link to the
// outside folder). link_race.sh puts the folder's path in pick and swaps from before the page
// starts. The page counts what it read; link_race.sh checks that nothing outside changed, then
// tells the page by creating "checked".

t.queueDialog("open", pick);
t.equal(
  await HostBridge.invoke("plugin:dialog|open", {
    options: { directory: true, recursive: true },
  }),
  pick,
  "the folder is picked",
);
const exists = (name) => async () =>
  (await HostBridge.invoke("plugin:fs|stat", { path: `${pick}/${name}` }).catch(
    () => null,
  )) !== null;

const text = (s) => new TextEncoder().encode(s);
const write = (path) =>
  HostBridge.invoke("plugin:fs|write_file", text("WRITTEN"), {
    headers: { path: encodeURIComponent(path) },
  }).then(
    () => true,
    () => false,
  );
const read = async (path) => {
  const response = await fetch(HostBridge.convertFileSrc(path)).catch(
    () => null,
  );
  return response?.ok ? await response.text() : null;
};

let rounds = 0,
  written = 0,
  served = 0,
  leaked = 0,
  refused = 0;
const started = performance.now();
while (performance.now() - started < 4000) {
  rounds++;
  const results = await Promise.all([
    write(`${pick}/link`),
    write(`${pick}/dir/new.txt`),
    read(`${pick}/link`),
    read(`${pick}/dir/photo.png`),
  ]);
  written += results[0] + results[1];
  refused += !results[0] + !results[1];
  for (const body of results.slice(2)) {
    if (body === null) {
      refused++;
      continue;
    }
    served++;
    if (body.startsWith("SECRET")) leaked++;
  }
}
t.log(
  `race-done rounds=${rounds} written=${written} served=${served} refused=${refused} leaked=${leaked}`,
);
t.equal(leaked, 0, "no media read served a file outside the pick");
t.check(written > 0, `writes inside went through (${written})`);
t.check(served > 0, `reads inside went through (${served})`);
t.check(
  refused > 0,
  `the swaps ran meanwhile: some writes and reads met a link out (${refused})`,
);
t.check(
  await t.waitFor(
    exists("checked"),
    "link_race.sh to check the outside folder",
    30000,
  ),
  "link_race.sh checked the outside folder",
);
