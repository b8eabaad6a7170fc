// Turning the feed URL into host, port, Host header and request target.

#include "feed/ws_url.hpp"

#include <gtest/gtest.h>

namespace {

using scanner::feed::parse_ws_url;

// Runs parse_ws_url over two tables, checking accepted URLs part by part and rejected ones only
// for failing. The scheme decides on TLS and on the default port, 443 or 80, and an empty path
// becomes "/". User info and fragment reach none of the parts.
TEST(WsUrl, AcceptedUrls) {
  struct Case {
    std::string url;
    bool secure;
    std::string host, port, host_header, target;
  };
  // Host and port are cleaned up while the Host header keeps the spelling of the URL: "h:0080"
  // gives port "80" but header "h:0080", and "[::1]:9001" gives host "::1" with the brackets left
  // in the header.
  const Case cases[] = {
      {"wss://api.example.com/api/ws/scanner", true, "api.example.com", "443", "api.example.com",
       "/api/ws/scanner"},
      {"ws://api.example.com/api/ws/scanner", false, "api.example.com", "80", "api.example.com",
       "/api/ws/scanner"},
      {"ws://127.0.0.1:8765", false, "127.0.0.1", "8765", "127.0.0.1:8765", "/"},
      {"wss://h:443/p?api_key=k&x=1", true, "h", "443", "h:443", "/p?api_key=k&x=1"},
      {"ws://h/p?", false, "h", "80", "h", "/p?"},
      {"ws://[::1]:9001/p", false, "::1", "9001", "[::1]:9001", "/p"},
      {"wss://[2001:db8::5]/x", true, "2001:db8::5", "443", "[2001:db8::5]", "/x"},
      {"ws://user:pw@h:81/p", false, "h", "81", "h:81", "/p"},
      {"ws://h/p?a=b#frag?api_key=k", false, "h", "80", "h", "/p?a=b"},
      {"WSS://H/p", true, "H", "443", "H", "/p"},
      {"ws://h/a%20b?q=%41", false, "h", "80", "h", "/a%20b?q=%41"},
      {"ws://h:0080/", false, "h", "80", "h:0080", "/"},
  };
  for (const auto& c : cases) {
    auto ep = parse_ws_url(c.url);
    // Stops the test before a failed result is dereferenced below.
    ASSERT_TRUE(ep.ok()) << c.url << ": " << ep.error().detailed();
    EXPECT_EQ(ep->secure, c.secure) << c.url;
    EXPECT_EQ(ep->host, c.host) << c.url;
    EXPECT_EQ(ep->port, c.port) << c.url;
    EXPECT_EQ(ep->host_header, c.host_header) << c.url;
    EXPECT_EQ(ep->target, c.target) << c.url;
  }
}

TEST(WsUrl, RejectedUrls) {
  // Port 65536 is one above the largest, and the run of nines must not wrap round into the valid
  // range.
  const char* urls[] = {
      "",
      "api.example.com/api/ws/scanner",
      "localhost:8765",
      "http://h/",
      "https://h/",
      "wsss://h/",
      "ws:/path",
      "ws:///path",
      "ws://",
      "ws://:80/",
      "ws://h:65536/",
      "ws://h:99999999999999999999/",
      "ws://h/a b",
      "ws://h/?api_key=a b",
      "ws://h%00.evil/",
      "ws://[::1/",
      "ws://127.0.0.1:;765/api/ws/scanner",
  };
  for (const char* url : urls) {
    EXPECT_FALSE(parse_ws_url(url).ok()) << url;
  }
}

}  // namespace
