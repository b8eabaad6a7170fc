// The connection's executor: what a handler posts runs right after it on the same thread, the
// connection's handlers never overlap or nest, whatever another connection does on the same
// thread, nothing queued is lost when a handler throws, and a connection that keeps posting
// still lets its other work in.

#include "feed/batching_executor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/detail/executor_function.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using scanner::feed::BatchingExecutor;

auto connection_on(asio::io_context& io) {
  return BatchingExecutor(io);
}

// A chain of handlers, each posting the next, as a coroutine reading buffered messages does.
// A plain handler posted by the first link must wait until the whole chain has run: the chain
// never goes back through the io_context. Each post returns before its handler runs.
TEST(BatchingExecutor, WhatAHandlerPostsRunsBeforeAnythingElseOnTheThread) {
  asio::io_context io(1);
  const auto connection = connection_on(io);
  std::string order;
  bool inside_post = false;
  std::function<void(int)> link = [&](int n) {
    order += std::to_string(n);
    if (n == 0) asio::post(io, [&] { order += "|io"; });
    if (n == 4) return;
    inside_post = true;
    asio::post(connection, [&, n] {
      EXPECT_FALSE(inside_post) << "post ran its handler inline";
      link(n + 1);
    });
    inside_post = false;
  };
  asio::post(connection, [&] { link(0); });
  io.run();
  EXPECT_EQ(order, "01234|io");
}

// Two threads feed the same connection; its handlers must never run at the same time, and
// every one of them runs once.
TEST(BatchingExecutor, HandlersOfOneConnectionNeverOverlapAcrossThreads) {
  asio::io_context io(2);
  const auto connection = connection_on(io);
  constexpr int CHAINS = 200, LINKS = 50;
  std::atomic<int> inside = 0;
  int ran = 0;  // not atomic: the strand alone must keep it consistent
  bool overlapped = false;
  std::function<void(int)> link = [&](int left) {
    if (inside.fetch_add(1) != 0) overlapped = true;
    ++ran;
    inside.fetch_sub(1);
    if (left > 0) asio::post(connection, [&, left] { link(left - 1); });
  };
  for (int c = 0; c < CHAINS; ++c) asio::post(connection, [&] { link(LINKS - 1); });
  std::vector<std::thread> workers;
  for (int i = 0; i < 2; ++i) workers.emplace_back([&] { io.run(); });
  for (auto& w : workers) w.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(ran, CHAINS * LINKS);
}

// A handler that throws ends io.run() as usual; what the run had queued is not dropped but
// runs when the io_context is run again.
TEST(BatchingExecutor, HandlersQueuedBehindOneThatThrowsStillRun) {
  asio::io_context io(1);
  const auto connection = connection_on(io);
  std::string order;
  asio::post(connection, [&] {
    asio::post(connection, [&] {
      order += "b";
      throw std::runtime_error("b failed");
    });
    asio::post(connection, [&] { order += "c"; });
    order += "a";
  });
  EXPECT_THROW(io.run(), std::runtime_error);
  EXPECT_EQ(order, "ab");
  io.restart();
  io.run();
  EXPECT_EQ(order, "abc");
}

// One connection's handler dispatches into another connection, whose handler therefore runs
// inside it, and that handler posts back to the first connection. What it posts belongs to
// the first connection: it runs after the handler still running there returns, never nested
// inside it, and in the first connection's strand even when the inner handler throws (outside
// it, it could run at the same time as the first connection's next handler on another thread).
TEST(BatchingExecutor, WhatAnotherConnectionPostsHereWaitsForThisConnectionsHandler) {
  struct Case {
    const char* name;
    bool inner_throws;
  };
  // The io_context keeps an exception from a handler it ran inline until that run of it
  // returns, so the dispatch returns either way and io.run() throws afterwards.
  const Case cases[] = {
      {"the inner handler returns", false},
      {"the inner handler throws", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context io(1);
    const auto a = connection_on(io);
    const auto b = connection_on(io);
    std::string order;
    int inside_a = 0;
    struct Inside {
      int& depth;
      explicit Inside(int& d) : depth(++d) {}
      ~Inside() { --depth; }
    };
    asio::post(a, [&] {
      const Inside in_a(inside_a);
      order += "a1(";
      asio::dispatch(b, [&] {
        order += "b";
        asio::post(a, [&] {
          EXPECT_EQ(inside_a, 0) << "ran inside the first connection's running handler";
          EXPECT_TRUE(a.running_in_this_thread()) << "ran outside the first connection's strand";
          order += "a2";
        });
        if (c.inner_throws) throw std::runtime_error("b failed");
      });
      order += ")";
    });
    if (c.inner_throws) {
      EXPECT_THROW(io.run(), std::runtime_error);
      io.restart();
    }
    io.run();
    EXPECT_EQ(order, "a1(b)a2");
  }
}

// A connection that keeps posting to itself (a read loop over a socket that always has bytes
// buffered) must still let its other work in: a timer of the same connection, due in 1 ms,
// fires while the chain runs on, long before the chain would end by itself.
TEST(BatchingExecutor, AChainThatKeepsPostingLetsTheConnectionsTimerIn) {
  asio::io_context io(1);
  const auto connection = connection_on(io);
  constexpr std::size_t CHAIN_END = 2'000'000;  // many seconds' worth of 1 ms
  std::size_t links = 0;
  bool fired = false;
  std::size_t links_when_fired = 0;
  asio::steady_timer timer(connection, std::chrono::milliseconds(1));
  timer.async_wait([&](boost::system::error_code) {
    fired = true;
    links_when_fired = links;
  });
  std::function<void()> link = [&] {
    ++links;
    if (!fired && links < CHAIN_END) asio::post(connection, link);
  };
  asio::post(connection, link);
  io.run();
  EXPECT_TRUE(fired);
  EXPECT_LT(links_when_fired, CHAIN_END) << "the timer waited for the whole chain";
}

// Type-erased executors pass a view of a function on their own stack (an Asio internal type)
// to executors that report blocking.always; this one does not, yet a view must not slip past
// the strand either: it runs in the connection's strand, not in the caller.
TEST(BatchingExecutor, AFunctionViewRunsInTheStrandNotInTheCaller) {
  asio::io_context io(1);
  const auto connection = connection_on(io);
  bool ran = false;
  bool in_strand = false;
  auto body = [&] {
    ran = true;
    in_strand = connection.running_in_this_thread();
  };
  connection.execute(asio::detail::executor_function_view(body));
  EXPECT_FALSE(ran) << "ran in the caller";
  io.run();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(in_strand);
}

// The program ends by destroying the io_context while the feed waits on the network: the
// waiting coroutine is torn down through its executor during the shutdown, with its socket
// and timer, and nothing may touch a service that is already gone.
TEST(BatchingExecutor, DestroyingTheIoContextWithAConnectionWaitingIsClean) {
  bool torn_down = false;
  {
    asio::io_context io(1);
    // Made first, as the feed's is: its services come before the sockets' and timers'.
    const auto connection = connection_on(io);
    asio::ip::tcp::acceptor listener(io, {asio::ip::make_address("127.0.0.1"), 0});
    struct Mark {
      bool& flag;
      ~Mark() { flag = true; }
    };
    asio::co_spawn(
        connection,
        [&]() -> asio::awaitable<void> {
          const Mark mark{torn_down};
          asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
          co_await socket.async_connect(listener.local_endpoint(), asio::use_awaitable);
          asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
          char byte = 0;
          co_await socket.async_read_some(asio::buffer(&byte, 1), asio::use_awaitable);
        },
        asio::detached);
    io.run_for(std::chrono::milliseconds(200));
    io.stop();
  }
  EXPECT_TRUE(torn_down);
}

}  // namespace
