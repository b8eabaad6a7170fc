#pragma once
// scanner-sim's command line. Each server adds its own group of options next to these.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/wire.hpp"

namespace CLI {
class App;
}

namespace sim {

enum class ScriptEnd { Hold, Close };

struct Options {
  // Where to listen.
  std::string host = "127.0.0.1";
  int ws_port = 8765;   // 0 picks a free port
  int wss_port = 8766;  // used only with cert and key
  std::string cert;     // PEM chain of the wss server
  std::string key;      // PEM private key of the wss server
  std::size_t threads = 2;

  // Access.
  std::optional<std::string> api_key;

  // What each connection plays: a script, or the generated market.
  std::string script;
  ScriptEnd script_end = ScriptEnd::Hold;
  double speed = 1;  // a script's pauses last 1/speed of their written length
  std::size_t symbols = 3000;
  std::uint64_t seed = 1;
  double rate = 20;  // updates per second; 0 sends as fast as the connection takes them
  std::size_t rows_per_update = 5;
  double ping_every = 10;                // seconds; 0 sends no pings
  double afterhours_every = 15;          // seconds; 0 sends the list only once
  std::optional<std::uint64_t> updates;  // end after this many updates
  bool preencode = false;                // script mode: frames encoded once at start-up

  // Faults, counted in feed messages sent on one connection.
  std::optional<std::uint64_t> close_after;
  std::optional<std::string> close_reason;
  std::optional<std::uint64_t> drop_after;
  bool binary = false;
  std::optional<std::uint64_t> invalid_utf8_after;
  std::optional<std::uint64_t> oversize_after;
  std::size_t oversize_bytes = scanner::wire::WS_MESSAGE_LIMIT + 1;
  std::chrono::milliseconds handshake_stall{0};
  std::optional<std::uint64_t> violation_after;
  std::string violation = "masked";
  bool hold_tcp = false;

  // Chaos: every connection ends by a fault dealt for its transport, after a drawn time.
  std::optional<std::uint64_t> chaos;  // the seed of the deal
  double chaos_mean_seconds = 10;
};

// Adds every option above to the parser, in documented groups, with the help footer.
void add_options(CLI::App& app, Options& options);

}  // namespace sim
