#pragma once
// Where a QUIC client connects.

#include <boost/asio/ip/udp.hpp>
#include <string>

namespace scanner::quic {

// The server's socket address and the name its certificate must carry.
struct Target {
  boost::asio::ip::udp::endpoint address;
  // The host exactly as written in the URL, or the IP in its usual text form.
  std::string server_name;
};

}  // namespace scanner::quic
