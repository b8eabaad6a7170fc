#pragma once
// The QUIC feed client.

#include <boost/asio/awaitable.hpp>
#include <string>

#include "feed/text_sink.hpp"
#include "state/app.hpp"

namespace scanner::feed {

// The QUIC feed task: the feed cycle over QUIC, forever.
boost::asio::awaitable<void> quic_consumer_loop(std::string quic_url, std::string api_key, SharedApp app);
// The same, with every received text handed to sink instead of the state; app still shows
// the connection state.
boost::asio::awaitable<void> quic_consumer_loop(std::string quic_url, std::string api_key, SharedApp app,
                                                TextSink sink);

}  // namespace scanner::feed
