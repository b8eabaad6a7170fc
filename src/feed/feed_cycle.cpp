#include "feed/feed_cycle.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/memory.hpp"

namespace scanner::feed {

boost::asio::awaitable<void> run_feed_cycle(FeedSink sink, Attempt attempt,
                                            std::chrono::steady_clock::duration delay) {
  auto executor = co_await boost::asio::this_coro::executor;
  // A connection can leave much behind: a message of up to 64 MiB, the state of a QUIC
  // connection's 100,000 streams.
  memory::keep_large_blocks_in_own_mappings();
  bool keep_status = false;
  for (;;) {
    if (!keep_status) sink.on_connected(false);
    AttemptEnd end = AttemptEnd::Retry;
    try {
      end = co_await attempt();
    } catch (...) {
      // The feed never reports and never stops: whatever an attempt throws shows only as
      // connected == false.
      end = AttemptEnd::Retry;
    }
    memory::give_back_freed_memory();
    keep_status = end == AttemptEnd::ReconnectNow;
    if (keep_status) continue;
    sink.on_connected(false);
    boost::asio::steady_timer timer(executor, delay);
    // An interrupted wait is no error to end on: only the runtime's shutdown ends the cycle.
    co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  }
}

}  // namespace scanner::feed
