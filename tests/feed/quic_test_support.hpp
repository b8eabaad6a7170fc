#pragma once
// Helpers for the QUIC tests: a real scanner-sim child process, a buffer-backed stream, and
// running coroutines to completion.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

inline std::string frame(const std::string& payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                  static_cast<char>(n)};
  return out + payload;
}

inline std::string to_hex(const std::string& bytes) {
  static constexpr char D[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += D[c >> 4];
    out += D[c & 0xF];
  }
  return out;
}

// A feed row with just the required members.
inline std::string row_json(const std::string& sym, double last = 1.5) {
  return R"({"sym":")" + sym + R"(","last":)" + std::to_string(last) +
         R"(,"vol":100,"hod":2,"hodc":0,"dvol":150,"tc":1,"vpm":3})";
}
inline std::string update_json(const std::string& sym, double last = 1.5) {
  return R"({"type":"update","symbols":[)" + row_json(sym, last) + "]}";
}

// A file that is removed again when the test ends.
class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    char name[] = "/tmp/quic-test-XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    if (fd >= 0) ::close(fd);
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~TempFile() { std::filesystem::remove(path_); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// scanner-sim serving QUIC (and ws) on free ports of 127.0.0.1, with its standard output
// collected line by line.
class Sim {
 public:
  explicit Sim(std::vector<std::string> extra, const std::string& cert = "server") {
    std::vector<std::string> args = {SCANNER_SIM_PATH,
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
    args.insert(args.end(), extra.begin(), extra.end());
    if (std::find(extra.begin(), extra.end(), "--host") == extra.end())
      args.insert(args.end(), {"--host", "127.0.0.1"});
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    ::close(out[1]);
    fd_ = out[0];
    reader_ = std::thread([this] { read_lines(); });
    wait_for([](const std::string& l) { return l.starts_with("listening"); }, 10s);
    for (const auto& l : lines()) {
      auto at = l.find("quic=");
      if (at != std::string::npos) port_ = std::stoi(l.substr(at + 5));
    }
  }
  ~Sim() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  Sim(const Sim&) = delete;
  Sim& operator=(const Sim&) = delete;

  int port() const { return port_; }
  std::string url() const { return "quic://127.0.0.1:" + std::to_string(port_); }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Waits until some line satisfies `pred`; returns it, or nothing after `limit`.
  std::optional<std::string> wait_for(const std::function<bool(const std::string&)>& pred,
                                      std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    changed_.wait_for(lock, limit, [&] {
      for (const auto& l : lines_) {
        if (pred(l)) {
          found = l;
          return true;
        }
      }
      return eof_;
    });
    if (!found) {
      for (const auto& l : lines_) {
        if (pred(l)) found = l;
      }
    }
    return found;
  }
  // When each line starting with `prefix` arrived, in order.
  std::vector<std::chrono::steady_clock::time_point> times_of(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::chrono::steady_clock::time_point> out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].starts_with(prefix)) out.push_back(times_[i]);
    }
    return out;
  }
  // Waits until `n` lines start with `prefix`; false after `limit`.
  bool wait_for_count(const std::string& prefix, std::size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      std::size_t seen = 0;
      for (const auto& l : lines_) seen += l.starts_with(prefix) ? 1 : 0;
      return seen >= n || eof_;
    }) && count_locked(prefix) >= n;
  }
  std::size_t count(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    return count_locked(prefix);
  }

 private:
  std::size_t count_locked(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& l : lines_) n += l.starts_with(prefix) ? 1 : 0;
    return n;
  }

  void read_lines() {
    std::string pending;
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
      std::size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        std::lock_guard lock(mutex_);
        lines_.push_back(pending.substr(0, nl));
        times_.push_back(std::chrono::steady_clock::now());
        pending.erase(0, nl + 1);
        changed_.notify_all();
      }
    }
    std::lock_guard lock(mutex_);
    eof_ = true;
    changed_.notify_all();
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  int port_ = 0;
  std::thread reader_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<std::chrono::steady_clock::time_point> times_;
  bool eof_ = false;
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
  boost::asio::co_spawn(rt.io(), scanner::feed::quic_connect_and_consume(url, key, app, options),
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
