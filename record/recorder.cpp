#include "recorder.hpp"

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string_view>

#include "feed/feed_sink.hpp"
#include "feed/quic_client.hpp"
#include "feed/ws_client.hpp"
#include "progress.hpp"
#include "script_writer.hpp"
#include "term/sequences.hpp"

namespace scanner::record {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

constexpr auto PROGRESS_EVERY = std::chrono::milliseconds(250);

// Redraws the progress line on standard error, a terminal, until the io_context stops.
class ProgressDisplay {
 public:
  ProgressDisplay(asio::io_context& io, std::function<Progress()> read, Clock::time_point start)
      : timer_(io), read_(std::move(read)), start_(start) {}

  void start() {
    draw();
    timer_.expires_after(PROGRESS_EVERY);
    timer_.async_wait([this](const boost::system::error_code& ec) {
      if (!ec) start();
    });
  }

  // The last figures, and the line end, so that the shell prompt starts on a line of its own.
  void finish() {
    draw();
    std::cerr << std::endl;
  }

 private:
  void draw() {
    std::cerr << '\r' << term::seq::ERASE_TO_LINE_END << progress_line(read_(), Clock::now() - start_)
              << std::flush;
  }

  asio::steady_timer timer_;
  std::function<Progress()> read_;
  Clock::time_point start_;
};

}  // namespace

Status record(const RecordOptions& options) {
  std::ofstream file(options.output, std::ios::binary | std::ios::trunc);
  if (!file) return Error(std::strerror(errno)).context("cannot open " + options.output);

  ScriptWriter writer(file);
  Progress progress;

  // One thread runs everything (feed client, file, timers, signals): the recorder has no
  // screen to keep alive beside the feed, so it needs no workers, and the sink and the
  // progress line share `progress` without a lock. Declared after what the sink refers to, so
  // that the feed client's frames go first.
  asio::io_context io(1);
  feed::FeedSink sink;
  sink.on_text = [&](std::string_view text) {
    if (options.messages && progress.messages >= *options.messages) return;
    writer.write(text, Clock::now());
    ++progress.messages;
    progress.bytes += text.size();
    if (!file || (options.messages && progress.messages >= *options.messages)) io.stop();
  };
  sink.on_connected = [&progress](bool connected) { progress.connected = connected; };
  // The script's pauses are the times texts arrive at: reads that let a steady stream gather
  // would hand it over in bunches, and the script would keep the bunches.
  sink.may_gather = false;
  if (choose_transport(options.feed) == Transport::Quic) {
    asio::co_spawn(io, feed::quic_consumer_loop(options.feed.quic_url, quic_api_key(options.feed), sink),
                   asio::detached);
  } else {
    asio::co_spawn(io, feed::ws_consumer_loop(compose_ws_url(options.feed), sink), asio::detached);
  }

  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&io](const boost::system::error_code& ec, int) {
    if (!ec) io.stop();
  });
  asio::steady_timer limit(io);
  if (options.duration) {
    limit.expires_after(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*options.duration)));
    limit.async_wait([&io](const boost::system::error_code& ec) {
      if (!ec) io.stop();
    });
  }

  std::optional<ProgressDisplay> display;
  if (::isatty(STDERR_FILENO)) {
    display.emplace(
        io, [&progress] { return progress; }, Clock::now());
    display->start();
  }

  io.run();
  if (display) display->finish();

  file.flush();
  file.close();
  if (!file) return Error(std::strerror(errno)).context("cannot write " + options.output);
  return ok_status();
}

}  // namespace scanner::record
