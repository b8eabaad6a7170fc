#pragma once
// The WebSocket feed task on a runtime of its own, as the program runs it, and the servers
// the tests point it at.

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "feed/ws_client.hpp"
#include "main/app_sink.hpp"
#include "state/app.hpp"
#include "support/child_process.hpp"

namespace test_support {

inline const std::string CERTS = TEST_CERTS_DIR;

// ws_consumer_loop detached on an io_context run by two worker threads.
class FeedTask {
 public:
  explicit FeedTask(std::string url) : app_(scanner::make_shared_app(50)) {
    // Connections are counted as they come: one that ends within milliseconds (a server that
    // fails each connection at once) is seen by the count where polling `connected` misses it.
    scanner::feed::FeedSink sink = scanner::app_sink(app_);
    sink.on_connected = [this, to_app = std::move(sink.on_connected), up = false](bool connected) mutable {
      if (connected && !up) ++connections_;
      up = connected;
      to_app(connected);
    };
    boost::asio::co_spawn(io_, scanner::feed::ws_consumer_loop(std::move(url), std::move(sink)),
                          [this](const std::exception_ptr&) { ended_ = true; });
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  FeedTask(const FeedTask&) = delete;
  FeedTask& operator=(const FeedTask&) = delete;
  ~FeedTask() {
    io_.stop();
    for (auto& t : threads_) t.join();
  }

  template <class F>
  auto read(F f) const {
    std::lock_guard lock(app_->mutex);
    return f(app_->app);
  }
  bool connected() const {
    return read([](const scanner::App& a) { return a.connected; });
  }
  bool has_row(const std::string& sym) const {
    return read([&](const scanner::App& a) { return a.rows.contains(sym); });
  }
  std::size_t row_count() const {
    return read([](const scanner::App& a) { return a.rows.size(); });
  }
  const scanner::SharedApp& shared() const { return app_; }
  // How many times the feed has become connected so far.
  int connections() const { return connections_; }
  // The loop never returns on its own; this turns true only if it did.
  bool ended() const { return ended_; }

 private:
  boost::asio::io_context io_;
  scanner::SharedApp app_;
  std::atomic<bool> ended_{false};
  std::atomic<int> connections_{0};
  std::vector<std::thread> threads_;
};

// A minimal valid scanner row and feed texts built from them.
inline std::string row(const std::string& sym, double last = 1.5) {
  return R"({"sym":")" + sym + R"(","last":)" + std::to_string(last) +
         R"(,"vol":100,"hod":2,"hodc":1,"dvol":150,"tc":3,"vpm":4})";
}
inline std::string message(const std::string& type, const std::vector<std::string>& rows) {
  std::string out = R"({"type":")" + type + R"(","symbols":[)";
  for (std::size_t i = 0; i < rows.size(); ++i) out += (i ? "," : "") + rows[i];
  return out + "]}";
}

// A script file of its own, one line per item, removed again at the end.
class ScriptFile : public TempFile {
 public:
  ScriptFile(const std::string& name, const std::vector<std::string>& lines)
      : TempFile(joined(lines), name + ".script") {}

 private:
  static std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }
};

inline std::vector<std::string> sim_args(std::vector<std::string> extra) {
  std::vector<std::string> args = {SCANNER_SIM_PATH, "--ws-port", "0", "--wss-port", "0"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

inline std::vector<std::string> peer_args(std::vector<std::string> extra) {
  std::vector<std::string> args = {"/usr/bin/python3",
                                   std::string(TEST_SOURCE_DIR) + "/feed/peers/ws_peer.py"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

inline std::string ws_url(int port, const std::string& rest = "/") {
  return "ws://127.0.0.1:" + std::to_string(port) + rest;
}

}  // namespace test_support
