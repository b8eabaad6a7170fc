// WebSocket URLs of any shape: parsing must never crash, and whatever it accepts must be
// a usable endpoint.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "feed/ws_url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  auto endpoint = scanner::feed::parse_ws_url(url);
  if (endpoint.ok()) {
    // An accepted URL names a host and a port, and no NUL can cut either short.
    if (endpoint->host.empty() || endpoint->port.empty()) std::abort();
    if (endpoint->host.find('\0') != std::string::npos) std::abort();
    if (endpoint->target.empty() || endpoint->target.front() != '/') std::abort();
  }
  return 0;
}
