/*
 * Writes and reads a frame's length prefix and finds the first place where bytes stop being UTF-8,
 * keeping no state between calls.
 */
#include "quic/frame.hpp"

#include "base/utf8.hpp"

namespace scanner::quic {

void append_frame(std::string& out, std::string_view payload) {
  wire::append_quic_frame_prefix(out, static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
}

std::string encode_frame(std::string_view payload) {
  std::string out;
  out.reserve(QUIC_FRAME_HEADER + payload.size());
  append_frame(out, payload);
  return out;
}

std::uint32_t frame_length(const unsigned char header[QUIC_FRAME_HEADER]) {
  // Each byte is widened before its shift, because a promoted int could not hold a top byte of
  // 0x80 or more; 00 00 01 02 gives 258.
  return (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
         (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
}

std::optional<std::string> utf8_error(std::string_view bytes) {
  using base::utf8::Status;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const auto d = base::utf8::decode(bytes.substr(i));
    if (d.status == Status::Ok) {
      i += d.length;
      continue;
    }
    // The decoder saw everything up to the end, so the input stops mid-sequence.
    if (d.status == Status::Incomplete)
      return "incomplete utf-8 byte sequence from index " + std::to_string(i);
    // How many bytes of the sequence were good before it broke: the longest start of it that
    // the decoder still takes for an unfinished sequence.
    std::size_t good = 1;
    // Stops at three, as a fourth good byte would complete the sequence. E2 82 41 breaks at k = 3,
    // leaving good = 2.
    for (std::size_t k = 2; k < 4 && i + k <= bytes.size(); ++k) {
      if (base::utf8::decode(bytes.substr(i, k)).status != Status::Incomplete) break;
      good = k;
    }
    return "invalid utf-8 sequence of " + std::to_string(good) + " bytes from index " + std::to_string(i);
  }
  return std::nullopt;
}

}  // namespace scanner::quic
