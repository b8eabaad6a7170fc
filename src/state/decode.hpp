#pragma once
// Decoding one feed text into a WsMessage: all or nothing.

#include <optional>
#include <string_view>

#include "state/records.hpp"

namespace scanner {

// Returns the message, or nothing when the text breaks any rule of the feed format.
// Thread-safe: each thread reuses a parser of its own.
std::optional<WsMessage> decode_ws_message(std::string_view text);

}  // namespace scanner
