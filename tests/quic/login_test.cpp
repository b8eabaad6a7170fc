// The login line of the QUIC feed, as the client sends it and the server checks it.
#include "quic/login.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using scanner::quic::is_login_line;
using scanner::quic::login_line;

TEST(QuicLogin, OneLineOfCompactJsonWithTheKeyEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"({"action":"auth","api_key":""})"},
      {"secret-1", R"({"action":"auth","api_key":"secret-1"})"},
      {R"(a"b\c)", R"({"action":"auth","api_key":"a\"b\\c"})"},
      {"tab\tnl\ncr\r\x01\x1f\b\f", R"({"action":"auth","api_key":"tab\tnl\ncr\r\u0001\u001f\b\f"})"},
      {"caf\xc3\xa9 / \x7f", "{\"action\":\"auth\",\"api_key\":\"caf\xc3\xa9 / \x7f\"}"},
  };
  for (const auto& [key, json] : cases) {
    EXPECT_EQ(login_line(key), json + "\n") << json;
    EXPECT_TRUE(is_login_line(json, key)) << json;
  }
}

TEST(QuicLogin, OnlyTheSameKeyInTheSameFormIsTheLogin) {
  const std::string line = R"({"action":"auth","api_key":"a\tb"})";
  EXPECT_TRUE(is_login_line(line, "a\tb"));
  EXPECT_FALSE(is_login_line(line + "\n", "a\tb"));  // the line feed is not part of it
  EXPECT_FALSE(is_login_line(R"({"action":"auth","api_key":"a\u0009b"})", "a\tb"));  // another spelling
  EXPECT_FALSE(is_login_line(line, "a b"));
  EXPECT_FALSE(is_login_line(line, "a\tb "));
  EXPECT_FALSE(is_login_line(R"({"action":"auth","api_key":"a\tb"} )", "a\tb"));
  EXPECT_FALSE(is_login_line("", ""));
}

}  // namespace
