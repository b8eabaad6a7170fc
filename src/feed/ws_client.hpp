#pragma once
// The WebSocket feed client.

#include <boost/asio/awaitable.hpp>
#include <string>

#include "feed/text_sink.hpp"
#include "state/app.hpp"

namespace scanner::feed {

// The WebSocket feed task: the feed cycle over ws or wss, forever.
boost::asio::awaitable<void> ws_consumer_loop(std::string url, SharedApp app);
// The same, with every received text handed to sink instead of the state; app still shows
// the connection state.
boost::asio::awaitable<void> ws_consumer_loop(std::string url, SharedApp app, TextSink sink);

}  // namespace scanner::feed
