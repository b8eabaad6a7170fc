#pragma once
// scanner-sim's QUIC options: where the QUIC server listens and the faults of its reply.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "options.hpp"
#include "quic_server.hpp"

namespace sim {

struct QuicOptions {
  std::optional<int> port;  // the QUIC server runs only when this is given
  unsigned idle_timeout_ms = 30'000;
  std::optional<std::string> reply;
  std::optional<std::size_t> reply_size;
  bool reply_without_newline = false;
  // Stream faults, right after the first feed message of each connection, in this order.
  bool stuck_stream = false;
  std::optional<std::uint64_t> reset_flood;
  std::optional<unsigned> reset_flood_ms;
  std::optional<std::uint64_t> held_streams;
  std::optional<std::uint64_t> flood;
  // One feed message of each connection sent slowly.
  std::optional<std::uint64_t> slow_message;
  std::size_t slow_bytes = Pacing{}.bytes;
  unsigned slow_ms = static_cast<unsigned>(Pacing{}.every.count());
};

void add_quic_options(CLI::App& app, QuicOptions& options);

// Whether the QUIC options fit together with the rest; the error says what is wrong.
scanner::Status check_quic_options(const Options& options, const QuicOptions& quic);
// The stream faults in the order they are played.
std::vector<Outgoing> quic_faults(const QuicOptions& quic);
QuicListen quic_listen(const Options& options, const QuicOptions& quic);

}  // namespace sim
