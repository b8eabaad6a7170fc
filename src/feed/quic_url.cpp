#include "feed/quic_url.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <boost/asio/ip/address.hpp>
#include <cstring>

namespace scanner::feed {

namespace {

constexpr std::string_view QUIC_SCHEME = "quic://";

// Owns the list getaddrinfo hands back.
struct AddrInfoList {
  addrinfo* head = nullptr;
  AddrInfoList() = default;
  AddrInfoList(const AddrInfoList&) = delete;
  AddrInfoList& operator=(const AddrInfoList&) = delete;
  ~AddrInfoList() {
    if (head != nullptr) freeaddrinfo(head);
  }
};

// Digits only, leading zeros allowed, at most 65535: the port of a literal socket address.
std::optional<std::uint16_t> literal_port(std::string_view text) {
  // Five digits at most keep the value under 100000, so the sum cannot overflow: "00080" gives 80,
  // "000080" is refused.
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

Result<std::uint16_t> parse_port_text(std::string_view text) {
  if (text.empty()) return Error("cannot parse integer from empty string");
  std::string_view digits = text;
  // Only one sign is dropped, so "++443" fails at the second one.
  if (digits.front() == '+') digits.remove_prefix(1);
  // A sign alone is not a number.
  if (digits.empty()) return Error("invalid digit found in string");
  std::uint32_t value = 0;
  // Left to right, as a digit-at-a-time parser sees it: the first problem met wins.
  for (char c : digits) {
    if (c < '0' || c > '9') return Error("invalid digit found in string");
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so value never exceeds 65535 before the next multiplication and
    // cannot wrap. "65536x" is reported as too large, because the limit is passed before the 'x'
    // is seen.
    if (value > 65535) return Error("number too large to fit in target type");
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<boost::asio::ip::udp::endpoint> parse_socket_address(std::string_view text) {
  namespace ip = boost::asio::ip;
  boost::system::error_code ec;
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    // The bracket must be followed directly by a colon: in "[::1]:443" close is 4, the address is
    // the 3 characters from 1 and the port starts at 6.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::nullopt;
    }
    auto port = literal_port(text.substr(close + 2));
    if (!port) return std::nullopt;
    auto v6 = ip::make_address_v6(std::string(text.substr(1, close - 1)), ec);
    if (ec) return std::nullopt;
    return ip::udp::endpoint(v6, *port);
  }
  // An IPv6 address without brackets fails here: "::1:443" splits into "::1" and 443, and "::1" is
  // not IPv4.
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto port = literal_port(text.substr(colon + 1));
  if (!port) return std::nullopt;
  auto v4 = ip::make_address_v4(std::string(text.substr(0, colon)), ec);
  if (ec) return std::nullopt;
  return ip::udp::endpoint(v4, *port);
}

Result<QuicUrlParts> split_quic_url(std::string_view quic_url) {
  if (!quic_url.starts_with(QUIC_SCHEME)) return Error("QUIC URL must start with quic://");
  std::string_view authority = quic_url.substr(QUIC_SCHEME.size());

  // The port is inside the endpoint, so host stays empty and port 0 for a literal.
  if (auto literal = parse_socket_address(authority)) return QuicUrlParts{literal, {}, 0};

  auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) {
    return Error("QUIC URL must include port: " + std::string(authority));
  }
  // Everything after the last colon is port text, so a path is not cut off: "host:443/x" fails on
  // the '/'.
  std::string_view port_text = authority.substr(colon + 1);
  auto port = parse_port_text(port_text);
  if (!port) {
    return Error("Invalid port '" + std::string(port_text) + "': " + port.error().message());
  }
  return QuicUrlParts{std::nullopt, std::string(authority.substr(0, colon)), *port};
}

Result<QuicTarget> parse_quic_url(std::string_view quic_url) {
  auto parts = split_quic_url(quic_url);
  if (!parts) return std::move(parts.error());
  // The name is the address alone, without brackets or port: "[::1]:443" gives "::1".
  if (parts->literal) return QuicTarget{*parts->literal, parts->literal->address().to_string()};
  const std::string& host = parts->host;

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Naming one socket type keeps the resolver from listing the same address once per type.
  hints.ai_socktype = SOCK_DGRAM;
  AddrInfoList list;
  const std::string service = std::to_string(parts->port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list.head);
  if (rc != 0) {
    return Error("DNS resolution failed for '" + host + "': " + gai_strerror(rc));
  }
  // The first usable address in the resolver's order wins; later ones are not kept as a fallback.
  for (const addrinfo* ai = list.head; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    boost::asio::ip::udp::endpoint ep;
    // Guards the copy below, which writes straight into the endpoint's own storage.
    if (ai->ai_addrlen > ep.capacity()) continue;
    std::memcpy(ep.data(), ai->ai_addr, ai->ai_addrlen);
    ep.resize(ai->ai_addrlen);
    return QuicTarget{ep, host};
  }
  return Error("No addresses found for '" + host + "'");
}

}  // namespace scanner::feed
