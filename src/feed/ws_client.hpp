#pragma once
// The WebSocket feed client.

#include <boost/asio/awaitable.hpp>
#include <string>

#include "feed/feed_sink.hpp"

namespace scanner::feed {

// The WebSocket feed task: the feed cycle over ws or wss, forever, reporting to sink.
boost::asio::awaitable<void> ws_consumer_loop(std::string url, FeedSink sink);

}  // namespace scanner::feed
