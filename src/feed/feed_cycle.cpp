#include "feed/feed_cycle.hpp"

#include <malloc.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace scanner::feed {
namespace {

// A connection can leave much memory behind: a message of up to 64 MiB, the state of a QUIC
// connection's 100,000 streams. glibc keeps what was freed, and after such a connection the
// client's memory stays a step higher, one more step now and then. Once a connection has
// ended, what the allocator holds free goes back to the system.
void give_back_freed_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace

boost::asio::awaitable<void> run_feed_cycle(SharedApp app, Attempt attempt,
                                            std::chrono::steady_clock::duration delay) {
  auto executor = co_await boost::asio::this_coro::executor;
  bool keep_status = false;
  for (;;) {
    if (!keep_status) set_connected(app, false);
    AttemptEnd end = AttemptEnd::Retry;
    try {
      end = co_await attempt();
    } catch (...) {
      // The feed never reports and never stops: whatever an attempt throws shows only as
      // connected == false.
      end = AttemptEnd::Retry;
    }
    give_back_freed_memory();
    keep_status = end == AttemptEnd::ReconnectNow;
    if (keep_status) continue;
    set_connected(app, false);
    boost::asio::steady_timer timer(executor, delay);
    // An interrupted wait is no error to end on: only the runtime's shutdown ends the cycle.
    co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  }
}

}  // namespace scanner::feed
