#include "feed/quic_url.hpp"

#include <gtest/gtest.h>

namespace {

using scanner::feed::parse_quic_url;

struct UrlCase {
  const char* url;
  const char* error;        // nullptr: parses
  const char* address;      // expected address text when it parses
  const char* server_name;  // expected name when it parses
};

// Port digits are read from the left, so 99999x fails as too large before the x is reached, while
// 4433/feed fails on the slash. An IPv6 host keeps its brackets in the address text but loses them
// in the server name.
TEST(QuicUrl, ParsesOrFailsWithExactTexts) {
  const UrlCase cases[] = {
      {"QUIC://127.0.0.1:4433", "QUIC URL must start with quic://", nullptr, nullptr},
      {"https://127.0.0.1:4433", "QUIC URL must start with quic://", nullptr, nullptr},
      {"quic://localhost", "QUIC URL must include port: localhost", nullptr, nullptr},
      {"quic://", "QUIC URL must include port: ", nullptr, nullptr},
      {"quic://localhost:", "Invalid port '': cannot parse integer from empty string", nullptr, nullptr},
      {"quic://localhost:70000", "Invalid port '70000': number too large to fit in target type", nullptr,
       nullptr},
      {"quic://localhost:4433/feed", "Invalid port '4433/feed': invalid digit found in string", nullptr,
       nullptr},
      {"quic://localhost:+", "Invalid port '+': invalid digit found in string", nullptr, nullptr},
      {"quic://localhost:-1", "Invalid port '-1': invalid digit found in string", nullptr, nullptr},
      {"quic://localhost:99999x", "Invalid port '99999x': number too large to fit in target type", nullptr,
       nullptr},
      {"quic://[::1]:4433/feed", "Invalid port '4433/feed': invalid digit found in string", nullptr, nullptr},
      {"quic://127.0.0.1:4433", nullptr, "127.0.0.1:4433", "127.0.0.1"},
      {"quic://127.0.0.1:+4433", nullptr, "127.0.0.1:4433", "127.0.0.1"},
      {"quic://[::1]:4433", nullptr, "[::1]:4433", "::1"},
      {"quic://[::1]:0", nullptr, "[::1]:0", "::1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = parse_quic_url(c.url);
    if (c.error != nullptr) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().message();
    std::ostringstream address;
    address << r->address;
    EXPECT_EQ(address.str(), c.address);
    EXPECT_EQ(r->server_name, c.server_name);
  }
}

TEST(QuicUrl, HostNameIsResolvedAndKeptAsWritten) {
  for (const char* url : {"quic://localhost:4433", "quic://localhost:+4433"}) {
    SCOPED_TRACE(url);
    auto r = parse_quic_url(url);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->server_name, "localhost");
    EXPECT_TRUE(r->address.address().is_loopback());
    EXPECT_EQ(r->address.port(), 4433);
  }
}

TEST(QuicUrl, UnknownHostNamesTheHostAndTheResolverError) {
  // The .invalid domain is reserved and never resolves.
  auto r = parse_quic_url("quic://no-such-host.invalid:4433");
  ASSERT_FALSE(r.ok());
  const std::string prefix = "DNS resolution failed for 'no-such-host.invalid': ";
  EXPECT_TRUE(r.error().message().starts_with(prefix)) << r.error().message();
  // The resolver's wording differs between systems, so the test only requires that some text
  // follows the prefix.
  EXPECT_GT(r.error().message().size(), prefix.size());
}

}  // namespace
