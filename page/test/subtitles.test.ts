import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  captionsFromCues,
  cuesFromCaptions,
  parseSubtitles,
  parseSubtitleText,
  subtitleFormatOf,
  writeSubtitles,
  type Cue,
} from "../src/subtitles";
import { exportSubtitles, importSubtitles, subtitleExportName } from "../src/subtitle_files";
import type { Overlay } from "../src/model";
import { FakeEditor, FakeHostBridge, installHostBridge } from "./fakes";

const utf8 = (text: string) => new TextEncoder().encode(text);
const cue = (start: number, end: number, text: string): Cue => ({ start, end, text });
const parsed = (text: string) => {
  const result = parseSubtitles(utf8(text));
  if (!result.ok) throw new Error(result.message);
  return result.cues;
};

describe("reading subtitle files", () => {
  const two = [cue(1000, 2500, "Hello there."), cue(3000, 4000, "Two lines joined")];
  it.each<[string, string, Cue[]]>([
    [
      "SRT as written",
      "1\n00:00:01,000 --> 00:00:02,500\nHello there.\n\n2\n00:00:03,000 --> 00:00:04,000\nTwo lines\njoined\n\n",
      two,
    ],
    [
      "SRT without the final blank line or line end",
      "1\n00:00:01,000 --> 00:00:02,500\nHello there.\n\n2\n00:00:03,000 --> 00:00:04,000\nTwo lines\njoined",
      two,
    ],
    [
      "SRT with CRLF and a byte-order mark",
      "\ufeff1\r\n00:00:01,000 --> 00:00:02,500\r\nHello there.\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nTwo lines\r\njoined\r\n",
      two,
    ],
    [
      "SRT with old Mac line ends",
      "1\r00:00:01,000 --> 00:00:02,500\rHello there.\r\r2\r00:00:03,000 --> 00:00:04,000\rTwo lines\rjoined\r",
      two,
    ],
    [
      "SRT with dots for commas, short millis, no numbers and extra blank lines",
      "\n\n00:00:01.0 --> 00:00:02.5\nHello there.\n\n\n\n00:00:03.000-->00:00:04,000\nTwo lines\njoined\n\n\n",
      two,
    ],
    [
      "SRT with hours over 99 and position coordinates",
      "7\n123:04:05,006 --> 123:04:06,000  X1:100 X2:200 Y1:10 Y2:20\nLate\n",
      [cue(((123 * 60 + 4) * 60 + 5) * 1000 + 6, ((123 * 60 + 4) * 60 + 6) * 1000, "Late")],
    ],
    [
      "SRT styling: tags and override codes dropped, their text kept",
      '1\n00:00:01,000 --> 00:00:02,000\n{\\an8}<i>Quiet</i>, <font color="#ff0000">please</font> &amp; <b>thanks</b>\n',
      [cue(1000, 2000, "Quiet, please &amp; thanks")],
    ],
    [
      "SRT cue with no text",
      "1\n00:00:01,000 --> 00:00:02,000\n\n2\n00:00:03,000 --> 00:00:04,000\nx\n",
      [cue(1000, 2000, ""), cue(3000, 4000, "x")],
    ],
    [
      "WebVTT with a header, NOTE blocks, a STYLE block, identifiers and cue settings",
      "WEBVTT - talk\nKind: captions\nLanguage: en\n\nNOTE written by hand\nsecond note line\n\nSTYLE\n::cue { color: yellow }\n\nintro\n00:01.000 --> 00:02.500 align:start line:85%\nHello there.\n\nNOTE between cues\n\n00:00:03.000 --> 00:00:04.000 position:10%\nTwo lines\njoined\n",
      two,
    ],
    [
      "WebVTT with a byte-order mark, CRLF and voice, class and timestamp tags",
      "\ufeffWEBVTT\r\n\r\n00:01.000 --> 00:02.000\r\n<v Ann>Hi</v> <c.loud>you</c> <00:01.500>there &lt;3 &#x263A; &nbsp;!&#xA;&#13;\r\n",
      [cue(1000, 2000, "Hi you there <3 \u263a \u00a0!  ")],
    ],
    [
      "WebVTT with hours of three digits",
      "WEBVTT\n\n100:00:00.000 --> 100:00:01.000\nx\n",
      [cue(360000000, 360001000, "x")],
    ],
  ])("%s", (_name, text, cues) => {
    expect(parsed(text)).toEqual(cues);
  });

  it("cuts a cue's text to what a caption holds, never inside a character", () => {
    expect(parsed(`00:00:01,000 --> 00:00:02,000\n${"a".repeat(200)}\n`)[0].text).toBe(
      "a".repeat(180),
    );
    const emoji = `${"a".repeat(179)}\u{1F600}b`;
    expect(parsed(`00:00:01,000 --> 00:00:02,000\n${emoji}\n`)[0].text).toBe("a".repeat(179));
  });

  it.each<[string, string | Uint8Array, string]>([
    ["an empty file", "", "The file holds no cues."],
    ["a WebVTT signature alone", "WEBVTT\n", "The file holds no cues."],
    [
      "text where a cue should start",
      "hello\nworld\n",
      "Line 1: expected a cue number or a time line such as 00:00:01,000 --> 00:00:02,500.",
    ],
    [
      "a number without a time",
      "1\n\n2\n00:00:01,000 --> 00:00:02,000\nx\n",
      "Line 1: a cue number with no time line after it.",
    ],
    [
      "a broken time line",
      "1\n00:00:01,000 -> 00:00:02,000\nx\n",
      "Line 2: expected a time line such as 00:00:01,000 --> 00:00:02,500.",
    ],
    [
      "minutes past 59",
      "1\n00:61:00,000 --> 01:02:00,000\nx\n",
      "Line 2: expected a time line such as 00:00:01,000 --> 00:00:02,500.",
    ],
    [
      "four digits of millis",
      "1\n00:00:01,0000 --> 00:00:02,000\nx\n",
      "Line 2: expected a time line such as 00:00:01,000 --> 00:00:02,500.",
    ],
    [
      "a cue ending before it starts",
      "1\n00:00:01,000 --> 00:00:02,000\na\n\n2\n00:00:05,000 --> 00:00:04,000\nb\n",
      "Line 6: the cue ends before it starts (or as it starts).",
    ],
    [
      "a cue ending as it starts",
      "1\n00:00:05,000 --> 00:00:05,000\nb\n",
      "Line 2: the cue ends before it starts (or as it starts).",
    ],
    [
      "a blank line inside a cue's text",
      "1\n00:00:01,000 --> 00:00:02,000\na\n\nb\n",
      "Line 5: expected a cue number or a time line such as 00:00:01,000 --> 00:00:02,500.",
    ],
    [
      "a time past what a card takes",
      "1\n1000:00:00,000 --> 1000:00:01,000\nb\n",
      "Line 2: a time past 999:59:59.999.",
    ],
    [
      "WebVTT with a comma",
      "WEBVTT\n\n00:00:01,000 --> 00:00:02,000\nx\n",
      "Line 3: expected a time line such as 00:01.000 --> 00:02.500.",
    ],
    [
      "WebVTT with short millis",
      "WEBVTT\n\n00:01.5 --> 00:02.000\nx\n",
      "Line 3: expected a time line such as 00:01.000 --> 00:02.500.",
    ],
    [
      "WebVTT with a cue in its header",
      "WEBVTT\n00:01.000 --> 00:02.000\nx\n",
      "Line 2: a cue in the header: a blank line must follow the WEBVTT line.",
    ],
    [
      "WebVTT with text and no time",
      "WEBVTT\n\nid\nplain text\n",
      "Line 4: expected a time line such as 00:01.000 --> 00:02.500 (a note starts with NOTE).",
    ],
    [
      "WebVTT settings glued to the time",
      "WEBVTT\n\n00:01.000 --> 00:02.000align:start\nx\n",
      "Line 3: expected a time line such as 00:01.000 --> 00:02.500.",
    ],
    [
      "Latin-1 bytes",
      new Uint8Array([...utf8("1\n00:00:01,000 --> 00:00:02,000\ncaf"), 0xe9, 0x0a]),
      "Line 3: the text is not UTF-8.",
    ],
    [
      "a UTF-8 sequence cut short at the end",
      new Uint8Array([...utf8("1\r\n2\r\n"), 0xe2, 0x82]),
      "Line 3: the text is not UTF-8.",
    ],
    ["an over-long encoding", new Uint8Array([0xc0, 0xaf]), "Line 1: the text is not UTF-8."],
    [
      "an encoded surrogate",
      new Uint8Array([0x0a, 0xed, 0xa0, 0x80]),
      "Line 2: the text is not UTF-8.",
    ],
    [
      "a NUL character",
      "1\n00:00:01,000 --> 00:00:02,000\na\u0000b\n",
      "Line 3: the text holds a NUL character.",
    ],
    [
      "a file over 5 MB",
      new Uint8Array(5 * 1024 * 1024 + 1),
      "The file is larger than the 5 MB a subtitle file may be.",
    ],
  ])("refuses %s, naming the first bad line", (_name, input, message) => {
    const result = typeof input === "string" ? parseSubtitleText(input) : parseSubtitles(input);
    expect(result).toEqual({ ok: false, message });
  });

  it("refuses more cues than it holds", () => {
    const text = Array.from(
      { length: 20001 },
      (_, i) => `00:00:${String(i % 60).padStart(2, "0")},000 --> 00:01:00,000\nx\n`,
    ).join("\n");
    const result = parseSubtitleText(text);
    expect(result).toEqual({ ok: false, message: "Line 60001: more than 20000 cues." });
  });
});

describe("writing subtitle files", () => {
  const captions: Overlay[] = [
    { text: "second", position: 50, start: 3000, end: 4500 },
    { text: "first <b>&amp; --> more", position: 20, start: 1000, end: 2000 },
    { text: "   ", position: 50, start: 0, end: 9000 },
    { text: "wrong way", position: 50, start: 5000, end: 4000 },
    { text: "always", position: 50 },
    { text: "from 5 s", position: 50, start: 5000 },
  ];

  it("writes the timed captions in time order; untimed ones span the video", () => {
    const cues = cuesFromCaptions(captions, 6000.4);
    expect(cues).toEqual([
      cue(0, 6000, "always"),
      cue(1000, 2000, "first <b>&amp; --> more"),
      cue(3000, 4500, "second"),
      cue(5000, 6000, "from 5 s"),
    ]);
    expect(writeSubtitles(cues, "srt")).toBe(
      "1\n00:00:00,000 --> 00:00:06,000\nalways\n\n" +
        "2\n00:00:01,000 --> 00:00:02,000\nfirst <b>&amp; --> more\n\n" +
        "3\n00:00:03,000 --> 00:00:04,500\nsecond\n\n" +
        "4\n00:00:05,000 --> 00:00:06,000\nfrom 5 s\n",
    );
    expect(writeSubtitles(cues, "vtt")).toBe(
      "WEBVTT\n\n00:00:00.000 --> 00:00:06.000\nalways\n\n" +
        "00:00:01.000 --> 00:00:02.000\nfirst &lt;b&gt;&amp;amp; --&gt; more\n\n" +
        "00:00:03.000 --> 00:00:04.500\nsecond\n\n" +
        "00:00:05.000 --> 00:00:06.000\nfrom 5 s\n",
    );
  });

  it("ends untimed captions at the last time named when the video's length is unknown", () => {
    expect(cuesFromCaptions(captions.slice(4))).toEqual([cue(0, 5000, "always")]);
    expect(cuesFromCaptions([{ text: "alone", position: 50 }])).toEqual([]);
  });

  it("chooses the format by the name's extension", () => {
    expect(["a.vtt", "A.VTT", "a.srt", "a.txt", "vtt"].map(subtitleFormatOf)).toEqual([
      "vtt",
      "vtt",
      "srt",
      "srt",
      "srt",
    ]);
  });

  it("round-trips: what it writes reads back as the same captions and times", () => {
    const timed: Overlay[] = [
      { text: "one", position: 85, start: 0, end: 1 },
      { text: "  spaced  out  ", position: 85, start: 1, end: 61001 },
      { text: "ünïcödé 😀 & <tags>?", position: 85, start: 61001, end: 3600000 * 123 + 7 },
      { text: "42", position: 85, start: 3600000 * 123 + 7, end: 3600000 * 124 },
    ];
    for (const format of ["vtt", "srt"] as const) {
      const text = writeSubtitles(cuesFromCaptions(timed), format);
      const back = parseSubtitleText(text);
      if (!back.ok) throw new Error(back.message);
      const expected =
        format === "srt"
          ? timed.map((o, i) => (i === 2 ? { ...o, text: "ünïcödé 😀 & ?" } : o))
          : timed;
      expect([format, captionsFromCues(back.cues)]).toEqual([format, expected]);
    }
  });
});

describe("the File menu's subtitle items", () => {
  let bridge: FakeHostBridge;
  let editor: FakeEditor;
  beforeEach(() => {
    bridge = new FakeHostBridge();
    installHostBridge(bridge);
    editor = new FakeEditor();
  });
  afterEach(() => installHostBridge(undefined));

  const bytesOf = (text: string) => utf8(text).buffer;

  it("imports a file as one caption per cue, low in the picture", async () => {
    bridge
      .answer("plugin:dialog|open", "/home/u/talk.srt")
      .answer(
        "plugin:subtitles|read",
        bytesOf(
          "1\n00:00:01,000 --> 00:00:02,000\nHi\nthere\n\n2\n00:00:02,000 --> 00:00:03,000\n<i>Bye</i>\n",
        ),
      );
    await importSubtitles(editor);
    expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual([
      [
        "plugin:dialog|open",
        { options: { filters: [{ name: "Subtitles", extensions: ["srt", "vtt"] }] } },
      ],
      ["plugin:subtitles|read", { path: "/home/u/talk.srt" }],
    ]);
    expect(editor.overlays).toEqual([
      { text: "Hi there", position: 85, start: 1000, end: 2000 },
      { text: "Bye", position: 85, start: 2000, end: 3000 },
    ]);
    expect(editor.messages).toEqual([null]);
  });

  it.each([
    [
      "a malformed file",
      () => bytesOf("1\n00:00:01 --> 00:00:02\nx\n"),
      "Could not import talk.srt. Line 2: expected a time line such as 00:00:01,000 --> 00:00:02,500.",
    ],
    [
      "a refusal of the host",
      () =>
        new Error(
          "The subtitle file talk.srt is 7.0 MB: larger than the 5 MB a subtitle file may be.",
        ),
      "Could not import talk.srt. The subtitle file talk.srt is 7.0 MB: larger than the 5 MB a subtitle file may be.",
    ],
  ])("leaves the captions as they were after %s, and says why", async (_name, answer, message) => {
    const before = editor.overlays;
    bridge
      .answer("plugin:dialog|open", "/home/u/talk.srt")
      .answer("plugin:subtitles|read", answer());
    await importSubtitles(editor);
    expect(editor.overlays).toBe(before);
    expect(editor.messages).toEqual([message]);
  });

  it("does nothing when the open dialog is cancelled", async () => {
    bridge.answer("plugin:dialog|open", null);
    await importSubtitles(editor);
    expect(bridge.commands()).toEqual(["plugin:dialog|open"]);
    expect(editor.log).toEqual([]);
    expect(editor.messages).toEqual([]);
  });

  it("exports by the chosen name's extension and shows the notice", async () => {
    editor.media = { kind: "video", name: "talk.mp4", previewUrl: "asset://localhost/t", size: 1 };
    editor.overlays = [
      { text: "b", position: 50, start: 2000, end: 3000 },
      { text: "a", position: 50 },
    ];
    bridge.answer("plugin:dialog|save", "/out/talk.vtt").answer("plugin:fs|write_file", null);
    await exportSubtitles(editor, () => 4000);
    expect(bridge.calls[0].args).toEqual({
      options: {
        defaultPath: "talk.srt",
        filters: [{ name: "Subtitles", extensions: ["srt", "vtt"] }],
      },
    });
    expect(new TextDecoder().decode(bridge.calls[1].args as Uint8Array)).toBe(
      "WEBVTT\n\n00:00:00.000 --> 00:00:04.000\na\n\n00:00:02.000 --> 00:00:03.000\nb\n",
    );
    expect(bridge.calls[1].options).toEqual({ headers: { path: "%2Fout%2Ftalk.vtt" } });
    expect(editor.toasts).toEqual(["/out/talk.vtt"]);
  });

  it("says so when there is nothing to export, or the write fails", async () => {
    editor.overlays = [{ text: " ", position: 50 }];
    await exportSubtitles(editor, () => 4000);
    expect(bridge.calls).toEqual([]);
    editor.overlays = [{ text: "x", position: 50, start: 0, end: 1 }];
    bridge
      .answer("plugin:dialog|save", "/out/c.srt")
      .answer("plugin:fs|write_file", new Error("forbidden path: /out/c.srt"));
    await exportSubtitles(editor);
    expect(editor.messages).toEqual([
      "No caption has text to export as subtitles.",
      "Could not export c.srt. forbidden path: /out/c.srt",
    ]);
    expect(editor.toasts).toEqual([]);
  });

  it("proposes the video's name", () => {
    expect([
      subtitleExportName("talk.mp4"),
      subtitleExportName("a.b.webm"),
      subtitleExportName(undefined),
    ]).toEqual(["talk.srt", "a.b.srt", "captions.srt"]);
  });
});
