/*
 * Spawns one feed coroutine on the io_context, with a sink into the shared state; on_feed_end then
 * runs when that coroutine returns or throws.
 */
#include "main/feed_task.hpp"

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <exception>
#include <string>

#include "feed/quic_client.hpp"
#include "feed/ws_client.hpp"
#include "main/app_sink.hpp"
#include "term/backend.hpp"
#include "term/session.hpp"

namespace scanner {

namespace {

void on_feed_end(std::exception_ptr failure) noexcept {
  if (!failure) return;
  term::restore_after_fault(term::ShowCursor::No);
  std::string report = "feed task failed";
  // Rethrowing gives access to the exception's text; one not derived from std::exception leaves
  // the report without a reason.
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    report += ": ";
    report += e.what();
  } catch (...) {
  }
  report += "\n";
  // An exception leaving this noexcept function would terminate the process, so one from the write
  // is dropped.
  try {
    term::write_fully(STDERR_FILENO, report);
  } catch (...) {
  }
}

}  // namespace

void start_feed(boost::asio::io_context& io, const Args& args, const SharedApp& shared) {
  if (choose_transport(args) == Transport::Quic) {
    boost::asio::co_spawn(io, feed::quic_consumer_loop(args.quic_url, quic_api_key(args), app_sink(shared)),
                          on_feed_end);
  } else {
    boost::asio::co_spawn(io, feed::ws_consumer_loop(compose_ws_url(args), app_sink(shared)), on_feed_end);
  }
}

}  // namespace scanner
