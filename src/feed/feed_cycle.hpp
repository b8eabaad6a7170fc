#pragma once
// The feed cycle both transports share: connected false, one attempt, connected false
// when it ends, a fixed wait, and again, forever. The states go to the sink's on_connected.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>

#include "feed/feed_sink.hpp"

namespace scanner::feed {

inline constexpr std::chrono::seconds RECONNECT_DELAY{5};

// How an attempt ended.
enum class AttemptEnd {
  Retry,         // failed or ended: connected false, wait the reconnect delay
  ReconnectNow,  // ended on purpose while healthy: connect again at once, status untouched
};

// One connection attempt. It reports connected true itself once the feed is up, and returns
// (or throws) when the attempt fails or the connection ends. Errors are discarded.
using Attempt = std::function<boost::asio::awaitable<AttemptEnd>()>;

// Never returns; ends only when its executor is stopped.
boost::asio::awaitable<void> run_feed_cycle(FeedSink sink, Attempt attempt,
                                            std::chrono::steady_clock::duration delay = RECONNECT_DELAY);

}  // namespace scanner::feed
