#pragma once
// Where a QUIC feed URL points: the server's socket address and the name its
// certificate must carry.

#include <boost/asio/ip/udp.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "quic/target.hpp"

namespace scanner::feed {

using QuicTarget = quic::Target;

// A port text: decimal digits with an optional leading '+', 0 to 65535.
// The error message is the bare reason ("invalid digit found in string", ...).
Result<std::uint16_t> parse_port_text(std::string_view text);

// "a.b.c.d:port" or "[v6]:port" with a digits-only port; nothing else.
std::optional<boost::asio::ip::udp::endpoint> parse_socket_address(std::string_view text);

// A QUIC URL taken apart without any name lookup: either a literal socket address, or a host
// and port still to be resolved.
struct QuicUrlParts {
  std::optional<boost::asio::ip::udp::endpoint> literal;
  std::string host;
  std::uint16_t port = 0;
};
Result<QuicUrlParts> split_quic_url(std::string_view quic_url);

// Parses quic://HOST:PORT and resolves HOST with the system resolver (blocking).
Result<QuicTarget> parse_quic_url(std::string_view quic_url);

}  // namespace scanner::feed
