/*
 * Builds WebSocket frames as plain strings, without a stream or shared state. Close frames,
 * violations and batches all go through one encoder; the header builder shares only its length
 * code. Payload sizes, reserved bits and opcodes are not checked against the protocol, which is
 * what lets the violations be built, so a caller that wants a valid frame must keep the limits
 * itself.
 */
#include "ws_frames.hpp"

#include <algorithm>

namespace sim {

namespace {

// Lengths up to 125 fit beside the mask bit; 126 or 127 there announces two or eight length bytes,
// highest first. So 300 (0x012c) becomes 126, 0x01, 0x2c, and 65536 is the first to need eight.
void append_length(std::string& out, std::uint64_t n, bool masked) {
  const char mask_bit = masked ? static_cast<char>(0x80) : 0;
  if (n < 126) {
    out += static_cast<char>(mask_bit | static_cast<char>(n));
  } else if (n <= 0xffff) {
    out += static_cast<char>(mask_bit | 126);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xff);
  } else {
    out += static_cast<char>(mask_bit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xff);
  }
}

}  // namespace

std::string frame_header(WsOpcode opcode, std::uint64_t length) {
  std::string out(1, static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode)));
  append_length(out, length, false);
  return out;
}

std::string encode_frame(const FrameParts& frame) {
  std::string out;
  // The masks keep each field in its own bits: rsv = 4 becomes 0x40, which is RSV1, and cannot
  // spill into FIN.
  out += static_cast<char>((frame.fin ? 0x80 : 0) | ((frame.rsv & 7) << 4) |
                           (static_cast<std::uint8_t>(frame.opcode) & 0x0f));
  append_length(out, frame.payload.size(), frame.masked);
  if (!frame.masked) return out + frame.payload;
  // A fixed key makes the same parts give the same bytes each time.
  constexpr unsigned char KEY[4] = {0x37, 0xfa, 0x21, 0x3d};
  for (unsigned char k : KEY) out += static_cast<char>(k);
  for (std::size_t i = 0; i < frame.payload.size(); ++i) {
    out += static_cast<char>(static_cast<unsigned char>(frame.payload[i]) ^ KEY[i % 4]);
  }
  return out;
}

std::string close_frame(std::string_view reason) {
  // The code goes first, high byte before low: 1000 is 0x03e8, so 0x03, 0xe8.
  std::string payload = {static_cast<char>(1000 >> 8), static_cast<char>(1000 & 0xff)};
  payload += reason;
  return encode_frame({.opcode = WsOpcode::Close, .payload = std::move(payload)});
}

std::optional<std::string> violation_frame(std::string_view kind, std::string_view text) {
  if (kind == "masked") return encode_frame({.payload = std::string(text), .masked = true});
  if (kind == "rsv") return encode_frame({.payload = std::string(text), .rsv = 4});
  // 3 is reserved for data frames nobody has defined.
  if (kind == "opcode")
    return encode_frame({.opcode = static_cast<WsOpcode>(3), .payload = std::string(text)});
  // A ping may carry at most 125 bytes.
  if (kind == "long-control")
    return encode_frame({.opcode = WsOpcode::Ping, .payload = std::string(126, 'p')});
  return std::nullopt;
}

std::vector<Outgoing> preencode(const std::vector<Outgoing>& script) {
  constexpr std::size_t CHUNK = std::size_t{1} << 20;
  std::vector<Outgoing> out;
  std::string pending;
  const auto flush = [&] {
    if (!pending.empty()) out.push_back({Outgoing::Kind::RawFrame, std::move(pending), {}});
    // A moved-from string has unspecified contents, so it is emptied before reuse.
    pending.clear();
  };
  for (const auto& item : script) {
    const bool message = item.kind == Outgoing::Kind::Text || item.kind == Outgoing::Kind::Binary;
    if (!message) {
      // Messages gathered so far must go out before the directive, or the script's order would
      // change.
      flush();
      out.push_back(item);
      continue;
    }
    const std::size_t frames = std::max<std::size_t>(item.frames, 1);
    const std::size_t piece = item.payload.size() / frames;
    for (std::size_t i = 1, at = 0; i <= frames; ++i) {
      // The last frame takes the remainder: 10 bytes in 3 frames are cut 3, 3, 4.
      const std::size_t n = i == frames ? item.payload.size() - at : piece;
      const WsOpcode opcode = i > 1                               ? WsOpcode::Continuation
                              : item.kind == Outgoing::Kind::Text ? WsOpcode::Text
                                                                  : WsOpcode::Binary;
      pending += encode_frame({.opcode = opcode, .payload = item.payload.substr(at, n), .fin = i == frames});
      at += n;
    }
    // Checked only after a whole message, so a message is never split between raw items, and an
    // item can exceed CHUNK by part of its last message.
    if (pending.size() >= CHUNK) flush();
  }
  // Sends on the messages after the last directive, which may not have filled a chunk.
  flush();
  return out;
}

}  // namespace sim
