#pragma once
// Turning the WebSocket feed URL into what one connection attempt needs.

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace scanner::feed {

struct WsEndpoint {
  bool secure = false;      // "wss": TLS over TCP
  std::string host;         // for the resolver and TLS; an IPv6 literal without brackets
  std::string port;         // the URL's port, else 443 (wss) or 80 (ws)
  std::string host_header;  // the authority without user information
  std::string target;       // path and query of the request line
};

// Fails unless url is an absolute "ws" or "wss" URI with a non-empty host.
Result<WsEndpoint> parse_ws_url(std::string_view url);

}  // namespace scanner::feed
