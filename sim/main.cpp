// scanner-sim: a local scanner service for the demo and the tests.

#include <CLI/CLI.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chaos.hpp"
#include "market.hpp"
#include "options.hpp"
#include "playback.hpp"
#include "quic_frames.hpp"
#include "quic_options.hpp"
#include "quic_server.hpp"
#include "script.hpp"
#include "ws_frames.hpp"
#include "ws_server.hpp"

namespace {

// Loads the feed source, starts the servers on one io_context and blocks until that context stops.
// Returns 2 when the script can't be loaded and 0 after a normal stop; exceptions go up to main,
// which turns them into 1.
int run(const sim::Options& parsed, const sim::QuicOptions& quic) {
  auto options = std::make_shared<const sim::Options>(parsed);

  // Just one of these two gets set: a script replaces the generated market, so the other pointer
  // stays null and is passed on that way.
  std::shared_ptr<const sim::Script> script;
  std::shared_ptr<sim::Market> market;
  if (!options->script.empty()) {
    auto loaded = sim::load_script(options->script);
    if (!loaded) {
      std::cerr << "scanner-sim: " << loaded.error().detailed() << "\n";
      return 2;
    }
    script = std::make_shared<const sim::Script>(std::move(*loaded));
  } else {
    market = std::make_shared<sim::Market>(options->symbols, options->seed);
  }
  const sim::PlaybackFactory playbacks(options, market, script);
  // Encoding happens once here, and the WS and WSS servers then share the result. Without a script
  // or the option, this is a copy of the plain factory.
  const sim::PlaybackFactory ws_playbacks =
      options->preencode && script
          ? sim::PlaybackFactory(options, market,
                                 std::make_shared<const sim::Script>(sim::preencode(*script)))
          : playbacks;
  // QUIC gets its own encoding of the script, made only when a QUIC port was given.
  const sim::PlaybackFactory quic_playbacks =
      options->preencode && script && quic.port
          ? sim::PlaybackFactory(options, market,
                                 std::make_shared<const sim::Script>(sim::preencode_streams(*script)))
          : playbacks;

  // Chaos deals per server, so that every transport sees every one of its faults.
  const auto dealt = [&](const sim::PlaybackFactory& base, sim::ChaosTransport transport) {
    // Without chaos the base factory is used as it is. With it, each call builds a new deck from
    // the same seed and drops the script, so chaos plays from the market alone.
    if (!options->chaos) return base;
    return sim::PlaybackFactory(
        options, market, nullptr,
        std::make_shared<sim::ChaosDeck>(transport, *options->chaos, options->chaos_mean_seconds));
  };

  boost::asio::io_context io;
  // What each server listens on, printed as one line once all are up: "listening ws=P wss=Q".
  std::vector<std::string> listening;
  const auto ws_port = static_cast<unsigned short>(options->ws_port);
  listening.push_back("ws=" +
                      std::to_string(sim::start_ws_server(io, {options->host, ws_port, {}, {}},
                                                          dealt(ws_playbacks, sim::ChaosTransport::Ws))));
  // A certificate is what switches the WSS server on; the plain WS server runs either way.
  if (!options->cert.empty()) {
    const auto wss_port = static_cast<unsigned short>(options->wss_port);
    listening.push_back("wss=" + std::to_string(sim::start_ws_server(
                                     io, {options->host, wss_port, options->cert, options->key},
                                     dealt(ws_playbacks, sim::ChaosTransport::Wss))));
  }

  if (quic.port) {
    listening.push_back(
        "quic=" + std::to_string(sim::start_quic_server(io, sim::quic_listen(*options, quic),
                                                        dealt(quic_playbacks, sim::ChaosTransport::Quic))));
  }

  // Built only after every start call has returned, so a start that throws leaves no "listening"
  // line. std::endl flushes it, which lets a process reading through a pipe see it at once.
  std::string line = "listening";
  for (const auto& entry : listening) line += " " + entry;
  std::cout << line << std::endl;

  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  // Stopping the context makes run() return in every thread without waiting for connections to
  // finish.
  signals.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });

  std::vector<std::jthread> workers;
  // Counting starts at 1 because the main thread also runs the context: 4 threads means 3 workers
  // plus this one.
  for (std::size_t i = 1; i < options->threads; ++i) workers.emplace_back([&io] { io.run(); });
  io.run();
  // Makes sure the workers leave run() too. They are joined when the vector is destroyed, which
  // happens before io goes away because it was declared later.
  io.stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  sim::Options options;
  CLI::App app{"scanner-sim: a local scanner service that serves the feed over WebSocket", "scanner-sim"};
  app.set_version_flag("-V,--version", std::string("scanner-sim ") + SCANNER_SIM_VERSION, "Print version");
  sim::add_options(app, options);
  sim::QuicOptions quic;
  sim::add_quic_options(app, quic);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help is not an error; every usage error exits with 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  // Has to come after parsing, since it needs both option sets filled in.
  if (auto checked = sim::check_quic_options(options, quic); !checked) {
    std::cerr << "scanner-sim: " << checked.error().detailed() << "\n";
    return 2;
  }
  try {
    return run(options, quic);
  } catch (const std::exception& e) {
    std::cerr << "scanner-sim: " << e.what() << "\n";
    return 1;
  }
}
