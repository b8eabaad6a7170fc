#pragma once
// What a feed client reports, and to whom: each text it receives, and whether it is connected.
// Both transports take it the same way. scanner-tui hands both to its state; the recorder
// writes the texts to its script and shows the connection in its progress line.

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

namespace scanner::feed {

// When a receiver next looks at what it was handed, if it knows (nothing: it does not).
using LookTime = std::function<std::optional<std::chrono::steady_clock::time_point>()>;

// Both are called on the feed client's executor, never two at once. Texts come once each, in
// order of arrival. The connection state is reported at every point it is known, so the same
// state may come again; a receiver keeps the last one.
struct FeedSink {
  std::function<void(std::string_view text)> on_text;
  std::function<void(bool connected)> on_connected;
  // When the receiver next looks at the texts handed to it (may be empty). A feed client may
  // hold texts of a steady stream back until then, so that it wakes once for many of them;
  // called on the client's executor.
  LookTime next_look;
  // False for a receiver that needs each text when it arrives (the recorder writes the pauses
  // between them): a feed client then never holds texts back.
  bool may_gather = true;
};

}  // namespace scanner::feed
