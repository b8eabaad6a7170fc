#pragma once
// What a feed client reports, and to whom: each text it receives, and whether it is connected.
// Both transports take it the same way. scanner-tui hands both to its state; the recorder
// writes the texts to its script and shows the connection in its progress line.

#include <functional>
#include <string_view>

namespace scanner::feed {

// Both are called on the feed client's executor, never two at once. Texts come once each, in
// order of arrival. The connection state is reported at every point it is known, so the same
// state may come again; a receiver keeps the last one.
struct FeedSink {
  std::function<void(std::string_view text)> on_text;
  std::function<void(bool connected)> on_connected;
};

}  // namespace scanner::feed
