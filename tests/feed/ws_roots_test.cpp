// The built-in roots: the whole bundle plus the test CA, loadable into a TLS context.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "feed/builtin_roots.hpp"
#include "feed/tls_context.hpp"

namespace {

// Compares the PEM text built into the program, byte for byte, with the machine's CA bundle and
// the test CA, counts certificates to show that just one was added, and then builds a client TLS
// context.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Each search resumes one character past the last hit, so no marker is counted twice.
std::size_t count_certificates(std::string_view pem) {
  std::size_t n = 0;
  for (auto at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
       at = pem.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    ++n;
  }
  return n;
}

TEST(WsRoots, EmbedTheBundleAndTheTestCa) {
  const std::string_view roots = scanner::feed::builtin_roots_pem();
  const std::string bundle = read_file("/etc/ssl/certs/ca-certificates.crt");
  const std::string test_ca = read_file(std::string(TEST_CERTS_DIR) + "/ca.pem");
  // A file that cannot be opened reads as empty, and starts_with and find succeed on an empty
  // string, so both must be ruled out first.
  ASSERT_FALSE(bundle.empty());
  ASSERT_FALSE(test_ca.empty());
  EXPECT_TRUE(roots.starts_with(bundle));
  EXPECT_NE(roots.find(test_ca), std::string_view::npos);
  EXPECT_EQ(count_certificates(roots), count_certificates(bundle) + 1);
  EXPECT_GT(count_certificates(bundle), 100u);

  auto ctx = scanner::feed::make_client_tls_context();
  ASSERT_TRUE(ctx.ok()) << ctx.error().detailed();
}

}  // namespace
