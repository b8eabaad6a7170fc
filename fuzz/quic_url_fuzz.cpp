// QUIC URLs of any shape: taking them apart must never crash, and what comes out must agree
// with the rules (the literal form carries no host; a port text never survives as garbage).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "feed/quic_url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parts = scanner::feed::split_quic_url(text);
  if (parts.ok()) {
    if (!text.starts_with("quic://")) std::abort();
    if (parts->literal && !parts->host.empty()) std::abort();
    if (!parts->literal && text.rfind(':') == std::string_view::npos) std::abort();
  } else if (parts.error().message().empty()) {
    std::abort();
  }
  // The port rules on their own, over the same bytes.
  auto port = scanner::feed::parse_port_text(text);
  if (port.ok() && (text.empty() || text.find_first_not_of("+0123456789") != std::string_view::npos))
    std::abort();
  return 0;
}
