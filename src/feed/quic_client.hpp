#pragma once
// The QUIC feed client.

#include <boost/asio/awaitable.hpp>
#include <string>

#include "feed/feed_sink.hpp"

namespace scanner::feed {

// The QUIC feed task: the feed cycle over QUIC, forever, reporting to sink.
boost::asio::awaitable<void> quic_consumer_loop(std::string quic_url, std::string api_key, FeedSink sink);

}  // namespace scanner::feed
