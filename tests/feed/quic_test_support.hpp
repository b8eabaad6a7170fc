#pragma once
// Helpers for the QUIC tests: a real scanner-sim child process, a buffer-backed stream, and
// running coroutines to completion.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "feed/quic_attempt.hpp"
#include "main/app_sink.hpp"
#include "sim/encode.hpp"
#include "support/child_process.hpp"

namespace quic_test {

using namespace std::chrono_literals;

inline std::string certs_dir() {
  return TEST_CERTS_DIR;
}

// Runs one coroutine on a private io_context until it finishes.
template <class T>
T run_sync(boost::asio::awaitable<T> work) {
  boost::asio::io_context io;
  std::optional<T> out;
  std::exception_ptr failure;
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(work)); },
      [&](std::exception_ptr e) { failure = e; });
  io.run();
  if (failure) std::rethrow_exception(failure);
  return std::move(*out);
}

// A stream that holds all its bytes already; when they run out it fails with `end`.
struct BufferStream {
  std::string bytes;
  std::string end = "stream ended early";
  std::size_t pos = 0;

  boost::asio::awaitable<scanner::Result<std::string>> read_exact(std::size_t n) {
    if (bytes.size() - pos < n) {
      pos = bytes.size();
      co_return scanner::Error(end);
    }
    std::string out = bytes.substr(pos, n);
    pos += n;
    co_return out;
  }
};

using sim::encode::frame;
using sim::encode::to_hex;
using test_support::TempFile;

// A feed row with just the required members.
inline std::string row_json(const std::string& sym, double last = 1.5) {
  return R"({"sym":")" + sym + R"(","last":)" + std::to_string(last) +
         R"(,"vol":100,"hod":2,"hodc":0,"dvol":150,"tc":1,"vpm":3})";
}
inline std::string update_json(const std::string& sym, double last = 1.5) {
  return R"({"type":"update","symbols":[)" + row_json(sym, last) + "]}";
}

// scanner-sim serving QUIC (and ws) on free ports of 127.0.0.1, with its standard output
// collected line by line.
class Sim {
 public:
  explicit Sim(const std::vector<std::string>& extra, const std::string& cert = "server")
      : server_(args(extra, cert)), port_(server_.port("quic")) {}

  int port() const { return port_; }
  std::string url() const { return "quic://127.0.0.1:" + std::to_string(port_); }

  std::vector<std::string> lines() const { return server_.process.lines(); }
  // Waits until some line satisfies `pred`; returns it, or nothing after `limit`.
  std::optional<std::string> wait_for(const std::function<bool(const std::string&)>& pred,
                                      std::chrono::milliseconds limit) const {
    return server_.process.wait_for(pred, limit);
  }
  // When each line starting with `prefix` arrived, in order.
  std::vector<std::chrono::steady_clock::time_point> times_of(const std::string& prefix) const {
    return server_.process.times_of(prefix);
  }
  // Waits until `n` lines start with `prefix`; false after `limit`.
  bool wait_for_count(const std::string& prefix, std::size_t n, std::chrono::milliseconds limit) const {
    return server_.process.wait_for_count(prefix, n, limit);
  }
  std::size_t count(const std::string& prefix) const { return server_.process.count(prefix); }

 private:
  static std::vector<std::string> args(const std::vector<std::string>& extra, const std::string& cert) {
    std::vector<std::string> a = {SCANNER_SIM_PATH,
                                  "--ws-port",
                                  "0",
                                  "--wss-port",
                                  "0",
                                  "--quic-port",
                                  "0",
                                  "--cert",
                                  certs_dir() + "/" + cert + ".pem",
                                  "--key",
                                  certs_dir() + "/" + cert + ".key"};
    a.insert(a.end(), extra.begin(), extra.end());
    if (std::find(extra.begin(), extra.end(), "--host") == extra.end())
      a.insert(a.end(), {"--host", "127.0.0.1"});
    return a;
  }

  test_support::Server server_;
  int port_ = 0;
};

// An io_context run by two threads, as in the program.
class Runtime {
 public:
  Runtime() {
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~Runtime() { stop(); }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  boost::asio::io_context& io() { return io_; }
  void stop() {
    work_.reset();
    io_.stop();
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

 private:
  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_{
      io_.get_executor()};
  std::vector<std::thread> threads_;
};

// One attempt to its end; an attempt that does not end in time fails the test.
inline std::optional<scanner::feed::QuicAttemptEnd> attempt(const std::string& url, const std::string& key,
                                                            const scanner::SharedApp& app,
                                                            scanner::feed::QuicClientOptions options = {},
                                                            std::chrono::seconds limit = 20s) {
  Runtime rt;
  std::promise<scanner::feed::QuicAttemptEnd> done;
  auto result = done.get_future();
  boost::asio::co_spawn(rt.io(),
                        scanner::feed::quic_connect_and_consume(url, key, scanner::app_sink(app), options),
                        [&done](std::exception_ptr e, scanner::feed::QuicAttemptEnd end) {
                          if (e) {
                            done.set_exception(e);
                          } else {
                            done.set_value(std::move(end));
                          }
                        });
  if (result.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "the attempt did not end within " << limit.count() << " s";
    return std::nullopt;
  }
  return result.get();
}

}  // namespace quic_test
