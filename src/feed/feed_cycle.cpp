#include "feed/feed_cycle.hpp"

#include <malloc.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace scanner::feed {
namespace {

// A connection can leave much memory behind: a message of up to 64 MiB, the state of a QUIC
// connection's 100,000 streams. glibc keeps what was freed: it raises its threshold for
// mapping a block of its own with every large block freed, so that later large buffers come
// from a thread's heap, whose free top it keeps, and after such a connection the client's
// memory stays a step higher, one more step now and then. A fixed threshold keeps large
// buffers in mappings of their own, given back when freed; and once a connection has ended,
// what the heaps hold free goes back to the system.
constexpr int OWN_MAPPING_FROM = 1 << 20;

void keep_large_buffers_in_own_mappings() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, OWN_MAPPING_FROM);
#endif
}

void give_back_freed_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace

boost::asio::awaitable<void> run_feed_cycle(SharedApp app, Attempt attempt,
                                            std::chrono::steady_clock::duration delay) {
  auto executor = co_await boost::asio::this_coro::executor;
  keep_large_buffers_in_own_mappings();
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
