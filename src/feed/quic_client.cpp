/*
 * Runs the QUIC feed loop with default-constructed options, handing the URL, key and sink on by
 * move.
 */
#include "feed/quic_client.hpp"

#include "feed/quic_attempt.hpp"

namespace scanner::feed {

boost::asio::awaitable<void> quic_consumer_loop(std::string quic_url, std::string api_key, FeedSink sink) {
  co_await quic_consumer_loop_with(std::move(quic_url), std::move(api_key), std::move(sink),
                                   QuicClientOptions{});
}

}  // namespace scanner::feed
