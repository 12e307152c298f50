// The typed wrappers over HostBridge: what they send, and answers they refuse.

import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { fontFamilies } from "../src/bridge";
import { FakeHostBridge, installHostBridge } from "./fakes";

describe("fontFamilies", () => {
  let bridge: FakeHostBridge;
  beforeEach(() => {
    bridge = new FakeHostBridge();
    installHostBridge(bridge);
  });
  afterEach(() => installHostBridge(undefined));

  it("asks the host for the families that cover the text", async () => {
    bridge.answer("plugin:fonts|families", ["DejaVu Sans", "Nimbus Sans"]);
    expect(await fontFamilies("Café")).toEqual(["DejaVu Sans", "Nimbus Sans"]);
    expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["plugin:fonts|families", { text: "Café" }],
    ]);
  });

  it("takes an empty list, and refuses an answer that is no list of names", async () => {
    bridge.answer("plugin:fonts|families", []);
    expect(await fontFamilies("\u{1E900}")).toEqual([]);
    for (const odd of [null, "DejaVu Sans", { 0: "a" }, ["a", 1], [null]]) {
      bridge.answer("plugin:fonts|families", odd);
      await expect(fontFamilies("a")).rejects.toThrow("no list of font families");
    }
  });

  it("passes the host's refusal on", async () => {
    bridge.answer("plugin:fonts|families", new Error("invalid args `text`"));
    await expect(fontFamilies("a")).rejects.toBe("invalid args `text`");
  });
});
