#pragma once
// The QUIC feed client.

#include <boost/asio/awaitable.hpp>
#include <string>

#include "state/app.hpp"

namespace scanner::feed {

// The QUIC feed task: the feed cycle over QUIC, forever.
boost::asio::awaitable<void> quic_consumer_loop(std::string quic_url, std::string api_key, SharedApp app);

}  // namespace scanner::feed
