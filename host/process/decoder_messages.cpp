/*
 * Turns the decoder helper's messages into byte frames and back. A frame is a kind letter, a
 * two-byte little-endian payload length and the payload. encode_message lets an Encoder fill in
 * the letter and payload, then puts the header in front; on the other end
 * DecoderMessageReader::feed gathers bytes into whole frames and hands each to parse. The reader
 * keeps its place between calls in pending_, ready_, finished_ and failed_, and holds the stream
 * to an order: one ready message first, nothing after a done or failed one.
 */
#include "process/decoder_messages.h"

#include <algorithm>
#include <cstring>

#include "support/utf8.h"

namespace quorvex {

namespace {

// Lowest byte first: 300 in two bytes goes out as 0x2C, 0x01. Bits above the given width are
// dropped, so the caller picks a width that holds the value.
void put_le(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Does no bounds check: the caller must already know that `at + bytes` lies within `in`.
std::uint64_t get_le(std::span<const std::uint8_t> in, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  // Widened before the shift, since a byte promoted to int could not be shifted by up to 56 bits.
  for (int i = 0; i < bytes; ++i) value |= std::uint64_t{in[at + i]} << (8 * i);
  return value;
}

// A text is sent cut to what fits a frame, on a character boundary.
std::string_view fitting(std::string_view text, std::size_t room) {
  if (text.size() <= room) return text;
  std::size_t end = 0;
  while (end < room) {
    const std::size_t n = utf8_sequence(text, end);
    // A character that would cross the limit is left out whole: with room for 4 bytes, two ASCII
    // letters followed by a 3-byte character are cut to the 2 letters.
    if (n == 0 || end + n > room) break;
    end += n;
  }
  return text.substr(0, end);
}

// Valid UTF-8 with no control characters but tab: a text the host logs or shows as it is.
bool plain_text(std::string_view text) {
  if (!is_valid_utf8(text)) return false;
  return std::none_of(text.begin(), text.end(), [](char c) {
    // Without the cast, bytes of multi-byte characters would be negative where char is signed, and
    // would count as control characters.
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7F;
  });
}

struct Encoder {
  Bytes payload;
  char kind = 0;
  void operator()(const ReadyMessage& m) {
    kind = 'R';
    put_le(payload, m.seccomp_mode, 1);
    put_le(payload, m.no_new_privs ? 1 : 0, 1);
    put_le(payload, m.limits_set ? 1 : 0, 1);
    for (std::uint64_t ns : m.namespaces) put_le(payload, ns, 8);
  }
  void operator()(const ProgressMessage& m) {
    kind = 'P';
    put_le(payload, static_cast<std::uint64_t>(m.position_ns), 8);
    put_le(payload, static_cast<std::uint64_t>(m.duration_ns), 8);
  }
  void operator()(const DoneMessage& m) {
    kind = 'D';
    // All zeros means a video's end, sent as an empty payload; parse tells it from a picture's 16
    // bytes by size alone.
    if (m.width == 0 && m.height == 0 && m.bytes == 0) return;
    put_le(payload, m.width, 4);
    put_le(payload, m.height, 4);
    put_le(payload, m.bytes, 8);
  }
  void operator()(const FailedMessage& m) {
    kind = 'F';
    put_le(payload, static_cast<std::uint8_t>(m.reason), 1);
    // One byte less than the maximum, because the reason byte is part of the payload.
    const std::string_view text = fitting(m.text, kMaxPayload - 1);
    payload.insert(payload.end(), text.begin(), text.end());
  }
  void operator()(const MemoryMessage& m) {
    kind = 'M';
    put_le(payload, m.peak_kib, 8);
  }
  void operator()(const NoteMessage& m) {
    kind = 'N';
    const std::string_view text = fitting(m.text, kMaxPayload);
    payload.insert(payload.end(), text.begin(), text.end());
  }
};

}  // namespace

Bytes encode_message(const DecoderMessage& message) {
  Encoder encoder;
  // The encoder is visited as an lvalue, so the kind and payload it gathers are still there
  // afterwards.
  std::visit(encoder, message);
  Bytes frame;
  frame.reserve(kFrameHeader + encoder.payload.size());
  frame.push_back(static_cast<std::uint8_t>(encoder.kind));
  put_le(frame, encoder.payload.size(), 2);
  frame.insert(frame.end(), encoder.payload.begin(), encoder.payload.end());
  return frame;
}

// Checks a payload's size before reading any field from it, and returns an error for values out of
// range. Order among messages is feed's concern, but the two closing kinds set finished_ here.
Result<DecoderMessage> DecoderMessageReader::parse(std::uint8_t kind,
                                                   std::span<const std::uint8_t> payload) {
  auto text_of = [](std::span<const std::uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  switch (kind) {
    case 'R': {
      // Three one-byte fields and five 8-byte namespace numbers, 43 bytes in all, in the order
      // Encoder writes them.
      if (payload.size() != 3 + 5 * 8) return fail("a ready message of the wrong size");
      ReadyMessage m;
      m.seccomp_mode = payload[0];
      if (payload[1] > 1 || payload[2] > 1) return fail("a ready message with a bad flag");
      m.no_new_privs = payload[1] == 1;
      m.limits_set = payload[2] == 1;
      for (std::size_t i = 0; i < 5; ++i) m.namespaces[i] = get_le(payload, 3 + 8 * i, 8);
      return DecoderMessage(m);
    }
    case 'P': {
      if (payload.size() != 16) return fail("a progress message of the wrong size");
      ProgressMessage m{static_cast<std::int64_t>(get_le(payload, 0, 8)),
                        static_cast<std::int64_t>(get_le(payload, 8, 8))};
      // A sent value with its top bit set turns negative in the cast and is caught here.
      if (m.position_ns < 0 || m.duration_ns < 0) return fail("a negative progress time");
      return DecoderMessage(m);
    }
    case 'D': {
      DoneMessage m;
      if (payload.size() == 16) {
        m.width = static_cast<std::uint32_t>(get_le(payload, 0, 4));
        m.height = static_cast<std::uint32_t>(get_le(payload, 4, 4));
        m.bytes = get_le(payload, 8, 8);
        // A picture has sides; a video's done is the empty payload, and nothing else.
        if (m.width == 0 || m.height == 0) return fail("a done message of a picture without sides");
      } else if (!payload.empty()) {
        return fail("a done message of the wrong size");
      }
      finished_ = true;
      return DecoderMessage(m);
    }
    case 'F': {
      if (payload.empty()) return fail("a failure without its reason");
      const std::uint8_t reason = payload[0];
      if (reason < 1 || reason > 4) return fail("a failure of an unknown reason");
      std::string text = text_of(payload.subspan(1));
      if (!plain_text(text)) return fail("a failure text that is not plain UTF-8");
      finished_ = true;
      return DecoderMessage(FailedMessage{static_cast<DecoderFailure>(reason), std::move(text)});
    }
    case 'M': {
      if (payload.size() != 8) return fail("a memory message of the wrong size");
      return DecoderMessage(MemoryMessage{get_le(payload, 0, 8)});
    }
    case 'N': {
      std::string text = text_of(payload);
      if (!plain_text(text)) return fail("a note that is not plain UTF-8");
      return DecoderMessage(NoteMessage{std::move(text)});
    }
    default:
      return fail("a message of an unknown kind");
  }
}

// Takes bytes in pieces of any size: a frame may span several calls, and one call may bring
// several frames. A refusal is final, and later calls fail at once; messages completed before it
// stay in `out`.
Result<void> DecoderMessageReader::feed(std::span<const std::uint8_t> bytes,
                                        std::vector<DecoderMessage>& out) {
  if (failed_) return fail("the helper's messages were refused before");
  auto refuse = [&](std::string why) -> Result<void> {
    failed_ = true;
    pending_.clear();
    return fail(std::move(why));
  };
  while (!bytes.empty()) {
    if (finished_) return refuse("bytes after the last message");
    // 1. Complete the header, then the payload, from what is pending and what came.
    std::size_t need = kFrameHeader;
    if (pending_.size() >= kFrameHeader) need += get_le(pending_, 1, 2);
    // Never takes more than the current frame still needs, so the next frame's bytes stay in
    // `bytes`.
    const std::size_t take = std::min(need - pending_.size(), bytes.size());
    pending_.insert(pending_.end(), bytes.begin(), bytes.begin() + take);
    bytes = bytes.subspan(take);
    if (pending_.size() < kFrameHeader) break;
    const std::size_t length = get_le(pending_, 1, 2);
    // 2. The length is checked as soon as it is known, before any payload is kept.
    if (length > kMaxPayload) return refuse("a message longer than allowed");
    // Goes round again for the payload, or leaves the loop with the part kept in pending_ when the
    // input is used up. An empty payload passes straight on.
    if (pending_.size() < kFrameHeader + length) continue;
    // 3. A whole frame.
    const std::uint8_t kind = pending_[0];
    // The helper says it is confined before anything else, and once.
    if ((kind == 'R') == ready_)
      return refuse(ready_ ? "a second ready message" : "a message before the ready one");
    // The payload is a view into pending_, so it must be parsed before the clear; texts are copied
    // out by then.
    auto parsed = parse(kind, std::span(pending_).subspan(kFrameHeader, length));
    pending_.clear();
    if (!parsed) return refuse(parsed.error());
    ready_ = true;
    out.push_back(std::move(*parsed));
  }
  return {};
}

std::string unreadable_file_message(std::string_view name) {
  return "Could not read \u201c" + std::string(name) +
         "\u201d: the file is damaged or not supported.";
}

}  // namespace quorvex
