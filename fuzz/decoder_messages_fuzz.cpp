// The reader of the decoder helper's pipe, which a helper taken over by a hostile file can fill
// with anything: whatever arrives, in whatever pieces, the reader never reads out of bounds,
// hands out only messages that re-encode to the bytes they came from (texts plain UTF-8, sizes
// exact), starts with the ready message, ends at the last one, and splitting the same bytes
// differently changes nothing.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "process/decoder_messages.h"
#include "support/utf8.h"

namespace {

void expect(bool condition) {
  if (!condition) std::abort();
}

struct Run {
  std::vector<quorvex::DecoderMessage> messages;
  bool ok = true;
  bool finished = false;
};

// Feeds the bytes in pieces whose sizes the first byte picks.
Run feed(std::span<const std::uint8_t> bytes, std::size_t piece) {
  quorvex::DecoderMessageReader reader;
  Run run;
  for (std::size_t at = 0; at < bytes.size() && run.ok; at += piece)
    run.ok = static_cast<bool>(
        reader.feed(bytes.subspan(at, std::min(piece, bytes.size() - at)), run.messages));
  run.finished = reader.finished();
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  const Run whole = feed(bytes, bytes.size() + 1);
  const Run split = feed(bytes, piece);
  expect(whole.ok == split.ok);
  expect(whole.messages.size() == split.messages.size());
  expect(whole.finished == split.finished);

  quorvex::Bytes again;
  for (std::size_t i = 0; i < whole.messages.size(); ++i) {
    const auto& m = whole.messages[i];
    expect((i == 0) == std::holds_alternative<quorvex::ReadyMessage>(m));
    const bool last = std::holds_alternative<quorvex::DoneMessage>(m) ||
                      std::holds_alternative<quorvex::FailedMessage>(m);
    expect(last == (whole.finished && i + 1 == whole.messages.size()));
    if (const auto* f = std::get_if<quorvex::FailedMessage>(&m))
      expect(quorvex::is_valid_utf8(f->text) && f->text.size() < quorvex::kMaxPayload);
    if (const auto* p = std::get_if<quorvex::ProgressMessage>(&m))
      expect(p->position_ns >= 0 && p->duration_ns >= 0);
    const quorvex::Bytes frame = quorvex::encode_message(m);
    again.insert(again.end(), frame.begin(), frame.end());
  }
  // What was read is exactly a prefix of the input, re-encoded byte for byte.
  expect(again.size() <= bytes.size());
  expect(std::equal(again.begin(), again.end(), bytes.begin()));
  return 0;
}
