/*
 * Sends messages through encode_message and back through DecoderMessageReader, and feeds the
 * reader hand-built frames that it has to turn down. The reader takes bytes as they come: feed()
 * appends what it could complete to the caller's vector and returns false once the stream breaks a
 * rule. A stream has to open with a ready message, so cases aimed at a later rule put ready() in
 * front; otherwise the order rule would refuse them first. The reader remembers both an unfinished
 * frame and a refusal between calls, hence a fresh one for every stream.
 */
#include "process/decoder_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace {

// Built by hand so that a payload may be wrong on purpose. The header is the kind and then the
// length, low byte first: a 16-byte payload under 'P' starts 'P', 0x10, 0x00. Two length bytes
// hold at most 65535.
Bytes frame(char kind, const Bytes& payload) {
  Bytes out(3 + payload.size());
  out[0] = static_cast<std::uint8_t>(kind);
  out[1] = static_cast<std::uint8_t>(payload.size() & 0xFF);
  out[2] = static_cast<std::uint8_t>(payload.size() >> 8);
  std::copy(payload.begin(), payload.end(), out.begin() + 3);
  return out;
}

// The body of an 'F' frame: one byte for the reason, then the text without a terminator or a
// length of its own.
Bytes text_payload(std::uint8_t first, std::string_view text) {
  Bytes out(1 + text.size());
  out[0] = first;
  std::copy(text.begin(), text.end(), out.begin() + 1);
  return out;
}

Bytes ready() { return encode_message(ReadyMessage{2, true, true, {1, 2, 3, 4, 5}}); }

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(DecoderMessages, RoundTripInAnyPieces) {
  const std::vector<DecoderMessage> sent = {
      ReadyMessage{2, true, true, {11, 22, 33, 44, 55}},
      NoteMessage{"open /home/u/secret: refused (Permission denied)"},
      ProgressMessage{1'500'000'000, 20'000'000'000},
      MemoryMessage{123'456},
      DoneMessage{4032, 3024, 23'456'789},
  };
  // The frames lie back to back with nothing between them, so the reader has to find each boundary
  // from the header's length.
  Bytes stream;
  for (const auto& m : sent) {
    const Bytes f = encode_message(m);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  // Whole, byte by byte, and in pieces of seven.
  for (std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{7}}) {
    DecoderMessageReader reader;
    std::vector<DecoderMessage> got;
    // The last piece is cut to what is left. Pieces of one or seven end inside headers and
    // payloads, and feed() must still return true there: an incomplete frame is no refusal.
    for (std::size_t at = 0; at < stream.size(); at += piece)
      ASSERT_TRUE(
          reader.feed(std::span(stream).subspan(at, std::min(piece, stream.size() - at)), got));
    ASSERT_EQ(got.size(), sent.size()) << piece;
    EXPECT_TRUE(reader.finished());
    const auto& r = std::get<ReadyMessage>(got[0]);
    EXPECT_EQ(r.seccomp_mode, 2);
    EXPECT_EQ(r.namespaces[4], 55u);
    EXPECT_EQ(std::get<NoteMessage>(got[1]).text, std::get<NoteMessage>(sent[1]).text);
    EXPECT_EQ(std::get<ProgressMessage>(got[2]).duration_ns, 20'000'000'000);
    EXPECT_EQ(std::get<MemoryMessage>(got[3]).peak_kib, 123'456u);
    const auto& d = std::get<DoneMessage>(got[4]);
    EXPECT_EQ(d.width, 4032u);
    EXPECT_EQ(d.bytes, 23'456'789u);
  }
}

TEST(DecoderMessages, FailureTextsAreCutOnACharacterToFitAFrame) {
  std::string long_text;
  while (long_text.size() < 3000) long_text += "é";  // two bytes each
  const Bytes f = encode_message(FailedMessage{DecoderFailure::Unreadable, long_text});
  ASSERT_LE(f.size(), kFrameHeader + kMaxPayload);
  DecoderMessageReader reader;
  std::vector<DecoderMessage> got;
  ASSERT_TRUE(reader.feed(join({ready(), f}), got));
  const auto& failed = std::get<FailedMessage>(got[1]);
  EXPECT_EQ(failed.reason, DecoderFailure::Unreadable);
  // One payload byte goes to the reason, so of 1024 bytes 1023 are left for the text. Characters
  // of two bytes fill 1022 of them; the odd byte stays unused, since half a character would not be
  // UTF-8 and the reader would refuse it.
  EXPECT_EQ(failed.text.size(), 1022u);
}

TEST(DecoderMessages, RefusesWhatTheHelperMustNotSend) {
  // The length case is a bare header, 0x01 0x04, which means 1025: it must be refused from the
  // header alone, without waiting for a payload that is not there.
  const struct {
    const char* name;
    Bytes stream;
  } cases[] = {
      {"a message before the ready one", frame('P', Bytes(16, 0))},
      {"a second ready message", join({ready(), ready()})},
      {"an unknown kind", join({ready(), frame('X', {})})},
      {"a length over the limit", join({ready(), Bytes{'N', 0x01, 0x04}})},
      {"a progress of the wrong size", join({ready(), frame('P', Bytes(15, 0))})},
      {"a negative progress", join({ready(), frame('P', Bytes(16, 0xFF))})},
      {"a done of the wrong size", join({ready(), frame('D', Bytes(8, 0))})},
      {"a picture's done without sides", join({ready(), frame('D', Bytes(16, 0))})},
      {"a memory message of the wrong size", join({ready(), frame('M', Bytes(4, 0))})},
      {"a ready of the wrong size", frame('R', Bytes(42, 0))},
      {"a ready flag other than 0 or 1", frame('R',
                                               [] {
                                                 // 43 bytes is the right size, one more than the case
                                                 // above, so the refusal comes from the contents: the
                                                 // flag at offset 1.
                                                 Bytes b(43, 0);
                                                 b[1] = 2;
                                                 return b;
                                               }())},
      {"a failure without a reason", join({ready(), frame('F', {})})},
      {"a failure of an unknown reason", join({ready(), frame('F', text_payload(9, "x"))})},
      {"a failure text that is not UTF-8", join({ready(), frame('F', text_payload(1, "\xC3("))})},
      {"a failure text with a control character",
       join({ready(), frame('F', text_payload(1, "line\nbreak"))})},
      {"a note with an escape", join({ready(), frame('N', Bytes{'a', 0x1B, '['})})},
      {"bytes after the last message",
       join({ready(), encode_message(DoneMessage{}), encode_message(NoteMessage{"late"})})},
  };
  for (const auto& c : cases) {
    DecoderMessageReader reader;
    std::vector<DecoderMessage> got;
    EXPECT_FALSE(reader.feed(c.stream, got)) << c.name;
    // Once refused, always refused.
    EXPECT_FALSE(reader.feed(encode_message(NoteMessage{"more"}), got)) << c.name;
  }
}

TEST(DecoderMessages, AnUnfinishedFrameIsKeptUntilItsRest) {
  DecoderMessageReader reader;
  std::vector<DecoderMessage> got;
  const Bytes stream = join({ready(), encode_message(NoteMessage{"hello"})});
  // The cut falls inside "hello", so the header is complete and the payload two bytes short. The
  // ready message before it is handed over at once.
  ASSERT_TRUE(reader.feed(std::span(stream).first(stream.size() - 2), got));
  EXPECT_EQ(got.size(), 1u);
  EXPECT_TRUE(reader.partial());
  ASSERT_TRUE(reader.feed(std::span(stream).last(2), got));
  EXPECT_FALSE(reader.partial());
  EXPECT_EQ(std::get<NoteMessage>(got.at(1)).text, "hello");
}

TEST(DecoderMessages, UnreadableFileMessage) {
  EXPECT_EQ(unreadable_file_message("clip.mp4"),
            "Could not read \u201cclip.mp4\u201d: the file is damaged or not supported.");
}

}  // namespace
}  // namespace quorvex
