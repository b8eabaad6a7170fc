#pragma once
// Starting the one feed task.

#include <boost/asio/io_context.hpp>

#include "main/args.hpp"
#include "state/app.hpp"

namespace scanner {

// Starts the QUIC or the WebSocket feed, as the arguments choose, detached on `io`. An
// exception that escapes the task ends that task only: the terminal is given back as the
// fatal-error hook would, the failure is reported on standard error, and the rest of the
// program keeps running.
void start_feed(boost::asio::io_context& io, const Args& args, const SharedApp& shared);

}  // namespace scanner
