// The font families a caption's style offers, asked from the real page through HostBridge: the
// grant lets the page ask, the host answers a sorted list of names, and refuses text too long.
const invoke = HostBridge.invoke;

const latin = await invoke("plugin:fonts|families", { text: "Caf\u00e9" });
t.check(Array.isArray(latin) && latin.every((name) => typeof name === "string"), "a list of names");
t.check(latin.includes("DejaVu Sans") || latin.includes("Nimbus Sans"),
  `a Latin font among ${JSON.stringify(latin)}`);
const lower = latin.map((name) => name.toLowerCase());
t.check(lower.every((name, i) => i === 0 || lower[i - 1] <= name), "sorted without regard to case");
t.check(new Set(latin).size === latin.length, "each name once");

const all = await invoke("plugin:fonts|families", { text: "" });
t.check(latin.every((name) => all.includes(name)), "every family for empty text");

let refusal = "";
try {
  await invoke("plugin:fonts|families", { text: "a".repeat(4097) });
} catch (error) {
  refusal = error;
}
t.equal(refusal, "invalid args `text` for command `families`: the text is longer than 4096 bytes",
  "a text over 4096 bytes is refused");
