#pragma once
// The byte encodings the sim writes and its tests build: the length frame of one QUIC feed
// message and the hex form of bytes (the script's #!hex lines, the sim's log of what it saw).

#include <optional>
#include <string>
#include <string_view>

namespace sim::encode {

// Bytes that can never be UTF-8 (0xff, 0xfe), and a truncated sequence at the end.
inline constexpr std::string_view INVALID_UTF8 = "\xff\xfe{\"type\":\"ping\"}\xc3";

// A 4-byte big-endian length followed by the payload.
std::string frame(std::string_view payload);

// Two lower-case hex digits per byte.
std::string to_hex(std::string_view bytes);
// The bytes of two hex digits each (either case); nothing when `hex` is not that.
std::optional<std::string> from_hex(std::string_view hex);

}  // namespace sim::encode
