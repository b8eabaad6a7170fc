#pragma once
// scanner-sim's QUIC server: the authentication line on the client's first bidirectional
// stream, then one length-framed message per server-opened unidirectional stream, playing
// the same playbacks as the WebSocket server.

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "outgoing.hpp"
#include "playback.hpp"

namespace sim {

// One feed message of each connection sent slowly: its frame `bytes` at a time, `every` apart.
struct Pacing {
  std::uint64_t message = 1;  // which feed message of the connection, counting from 1
  std::size_t bytes = 16384;
  std::chrono::milliseconds every{100};
};

struct QuicListen {
  std::string host;
  unsigned short port = 0;  // 0 picks a free port
  std::string cert;
  std::string key;
  std::chrono::milliseconds idle_timeout{30'000};
  // Faults of the authentication reply.
  std::optional<std::string> reply;       // sent instead of the usual reply line
  std::optional<std::size_t> reply_size;  // the success reply padded to this many bytes
  bool reply_without_newline = false;     // the reply ends with the stream instead of a line feed
  // Stream faults, played once on each connection right after its first feed message.
  std::vector<Outgoing> faults;
  std::optional<Pacing> pacing;
};

// Binds and starts serving on io. Prints what it sees of each connection's authentication
// and close on standard output ("quic auth HEX", "quic closed CODE REASON", "quic flood sent N"
// once a flood is complete, "quic slow stream ..." as a paced message begins, gets its last piece, or is
// stopped by the client). Returns the port.
// Throws std::exception when it cannot bind or load the certificate.
unsigned short start_quic_server(boost::asio::io_context& io, const QuicListen& listen,
                                 PlaybackFactory playbacks);

}  // namespace sim
