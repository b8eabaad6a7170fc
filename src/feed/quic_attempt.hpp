#pragma once
// One QUIC connection attempt, and the knobs tests need to exercise it quickly.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <string>

#include "base/error.hpp"
#include "feed/feed_cycle.hpp"
#include "feed/feed_sink.hpp"
#include "quic/types.hpp"

namespace scanner::feed {

// While a replaced connection drains, a stream that makes no progress for this long is given
// up, as a failed stream is: no byte of it came for that long (or none since it was taken in).
inline constexpr std::chrono::milliseconds DRAIN_PATIENCE{2'000};
// However steadily its streams progress, a drain ends this long after it began: a server that
// trickles a byte a second cannot hold a replacement open.
inline constexpr std::chrono::milliseconds DRAIN_LIMIT{60'000};

struct QuicClientOptions {
  // ngtcp2 (1.x before 1.23) keeps every stream the server reset before any of its bytes came
  // until the connection ends, so a connection is replaced after this many streams to keep
  // memory bounded under a reset flood.
  std::uint64_t streams_per_connection = 100'000;
  std::chrono::milliseconds drain_patience = DRAIN_PATIENCE;
  std::chrono::milliseconds drain_limit = DRAIN_LIMIT;
  quic::TransportSettings transport;
};

struct QuicAttemptEnd {
  Error error{""};
  AttemptEnd end = AttemptEnd::Retry;
};

// One attempt, from parsing the URL to the end of the connection; always ends with an error
// saying why. Reports connected true itself once the authentication reply is accepted.
boost::asio::awaitable<QuicAttemptEnd> quic_connect_and_consume(std::string quic_url, std::string api_key,
                                                                FeedSink sink,
                                                                QuicClientOptions options = {});

// quic_consumer_loop with options other than the defaults.
boost::asio::awaitable<void> quic_consumer_loop_with(std::string quic_url, std::string api_key, FeedSink sink,
                                                     QuicClientOptions options);

}  // namespace scanner::feed
