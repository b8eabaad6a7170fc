#include "feed/ws_url.hpp"

#include <boost/url/parse.hpp>
#include <charconv>

namespace scanner::feed {

Result<WsEndpoint> parse_ws_url(std::string_view url) {
  // A URI reference may carry a fragment; it never reaches the server.
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return Error("invalid URL '" + std::string(url) + "': " + parsed.error().message());
  const boost::urls::url_view& u = *parsed;

  WsEndpoint ep;
  switch (u.scheme_id()) {
    case boost::urls::scheme::wss:
      ep.secure = true;
      break;
    case boost::urls::scheme::ws:
      ep.secure = false;
      break;
    default:
      return Error("unsupported URL scheme '" + std::string(u.scheme()) + "'");
  }

  if (!u.has_authority()) return Error("URL has no host");
  if (u.host_type() == boost::urls::host_type::ipv6) {
    ep.host = u.host_ipv6_address().to_string();
  } else {
    ep.host = u.host();
  }
  if (ep.host.empty()) return Error("URL has no host");
  // A percent-encoded NUL would cut the name short for the resolver and the certificate check.
  if (ep.host.find('\0') != std::string::npos) return Error("URL host holds a NUL byte");

  const std::string_view port = u.port();
  if (port.empty()) {
    ep.port = ep.secure ? "443" : "80";
  } else {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc{} || end != port.data() + port.size() || value > 65535) {
      return Error("invalid port '" + std::string(port) + "'");
    }
    ep.port = std::to_string(value);
  }

  // After an authority the path is empty or starts with "/"; the parser lets
  // "ws://h:;1/p" through with the path ";1/p", which is no request target.
  if (!u.encoded_path().empty() && u.encoded_path().front() != '/') {
    return Error("invalid URL '" + std::string(url) + "': path does not start with '/'");
  }

  ep.host_header = u.encoded_host_and_port();
  ep.target = u.encoded_path().empty() ? "/" : std::string(u.encoded_path());
  if (u.has_query()) {
    ep.target += '?';
    ep.target += u.encoded_query();
  }
  return ep;
}

}  // namespace scanner::feed
