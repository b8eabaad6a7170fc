#pragma once
// The feed's wire as both ends see it: the fixed limits the client enforces and the sim, the
// fuzzers and the tests probe, the QUIC frame's length prefix, and the WebSocket opcodes. Each
// is defined here and nowhere else.

#include <cstddef>
#include <cstdint>
#include <string>

namespace scanner::wire {

// WebSocket: the largest message, and the largest frame header a message may announce.
inline constexpr std::size_t WS_MESSAGE_LIMIT = std::size_t{64} << 20;
inline constexpr std::size_t WS_FRAME_LIMIT = std::size_t{16} << 20;

// QUIC: the largest body of one length-prefixed feed frame, and the prefix's size.
inline constexpr std::uint32_t QUIC_FRAME_LIMIT = 2'000'000;
inline constexpr std::size_t QUIC_FRAME_HEADER = 4;

// The big-endian length prefix announcing `length` bytes (which a faulty sender may not send).
inline void append_quic_frame_prefix(std::string& out, std::uint32_t length) {
  out += static_cast<char>(length >> 24);
  out += static_cast<char>(length >> 16);
  out += static_cast<char>(length >> 8);
  out += static_cast<char>(length);
}

// The WebSocket opcodes a server's raw frames use (RFC 6455, section 5.2).
enum class WsOpcode : std::uint8_t {
  Continuation = 0x0,
  Text = 0x1,
  Binary = 0x2,
  Close = 0x8,
  Ping = 0x9,
  Pong = 0xA,
};

}  // namespace scanner::wire
