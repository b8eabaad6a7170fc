#pragma once
// The feed's frame on a server-opened unidirectional stream: a 4-byte big-endian length and
// that many bytes of UTF-8 text. Both directions: the server writes frames, the client reads
// the first frame of each stream.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/wire.hpp"

namespace scanner::quic {

using wire::QUIC_FRAME_HEADER;
using wire::QUIC_FRAME_LIMIT;

// The length, then the payload (which must not exceed 4 GiB).
std::string encode_frame(std::string_view payload);
// Appends the frame to `out` (for a sender that encodes many frames into one buffer).
void append_frame(std::string& out, std::string_view payload);

// The length that starts a frame.
std::uint32_t frame_length(const unsigned char header[QUIC_FRAME_HEADER]);

// Why bytes are not UTF-8, in the usual decoder wording ("invalid utf-8 sequence of N bytes
// from index I", "incomplete utf-8 byte sequence from index I"), or nothing when they are.
std::optional<std::string> utf8_error(std::string_view bytes);

}  // namespace scanner::quic
