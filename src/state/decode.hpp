#pragma once
// Decoding one feed text into a WsMessage: all or nothing.

#include <optional>
#include <string_view>

#include "state/records.hpp"

namespace scanner {

// Returns the message, or nothing when the text breaks any rule of the feed format.
// Thread-safe: each thread reuses a parser of its own.
std::optional<WsMessage> decode_ws_message(std::string_view text);

// The same by way of simdjson's parse tree alone. decode_ws_message first tries a direct
// reader for the feed's plain row texts (state/direct_rows.hpp) and falls back to this; tests
// and the fuzzer hold the two to the same results.
std::optional<WsMessage> decode_ws_message_via_tree(std::string_view text);

}  // namespace scanner
