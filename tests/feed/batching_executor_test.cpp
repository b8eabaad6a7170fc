// The connection's executor: what a handler posts runs right after it on the same thread, the
// connection's handlers never overlap, and nothing queued is lost when a handler throws.

#include "feed/batching_executor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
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
