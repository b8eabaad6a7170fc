#pragma once
// A direct reader for the texts the feed sends all day: snapshots and updates as the feed
// writes them (the type first), rows with only the row's own keys, strings, numbers, nulls. It
// reads and checks such a text in one pass, with no parse tree in between, and answers only
// when it is sure: anything else (other keys or key orders, \u escapes, numbers it cannot
// convert exactly as the parser does, any fault) it leaves to the general decoder, and any text
// it accepts, that decoder decodes to the same message. A text it gives up on late costs up to
// about twice its decode; the feed's own texts all pass.

#include <optional>
#include <string_view>

#include "state/records.hpp"

namespace scanner {

// The message (a Snapshot or an Update), or nothing when the text is not one this reader
// handles, which says nothing about whether the text is valid.
std::optional<WsMessage> read_rows_directly(std::string_view text);

}  // namespace scanner
