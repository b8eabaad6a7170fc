#pragma once
// Host names as the TLS layers see them.

#include <arpa/inet.h>

#include <string>

namespace base {

// True when `host` is an IPv4 or IPv6 address literal rather than a name: such a host is
// checked against the certificate's IP addresses and sent without a server name indication.
inline bool is_ip_literal(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace base
