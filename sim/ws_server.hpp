#pragma once
// scanner-sim's WebSocket server (ws, or wss when given a certificate and key).

#include <boost/asio/io_context.hpp>
#include <string>

#include "playback.hpp"

namespace sim {

struct WsListen {
  std::string host;
  unsigned short port = 0;  // 0 picks a free port
  std::string cert;         // both empty: plain ws
  std::string key;
};

// Binds and starts accepting on io; every connection plays one Playback of `playbacks`.
// Returns the port it listens on. Throws std::exception when it cannot bind or load the
// certificate.
unsigned short start_ws_server(boost::asio::io_context& io, const WsListen& listen,
                               PlaybackFactory playbacks);

}  // namespace sim
