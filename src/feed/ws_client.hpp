#pragma once
// The WebSocket feed client.

#include <boost/asio/awaitable.hpp>
#include <string>

#include "state/app.hpp"

namespace scanner::feed {

// The WebSocket feed task: the feed cycle over ws or wss, forever.
boost::asio::awaitable<void> ws_consumer_loop(std::string url, SharedApp app);

}  // namespace scanner::feed
