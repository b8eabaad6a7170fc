// The command line: options, defaults, strict row limit, exit statuses, derived values.
#include "main/args.hpp"

#include <gtest/gtest.h>

using namespace scanner;

namespace {

// Exercises parse_args, which gives back either the parsed Args or a ParseExit with a status and
// the texts for the two output streams. Tests go through parsed or exited, which each expect one
// of the two outcomes and record a failure on the other. The values derived from Args, such as the
// composed URL and the transport, are checked on the result of a real parse.
std::variant<Args, ParseExit> parse(std::vector<std::string> rest) {
  rest.insert(rest.begin(), "scanner-tui");
  return parse_args(rest);
}

// ADD_FAILURE marks the test as failed but does not leave it, so a default Args is returned for
// the caller to go on with.
Args parsed(std::vector<std::string> rest) {
  auto r = parse(std::move(rest));
  if (auto* e = std::get_if<ParseExit>(&r)) {
    ADD_FAILURE() << "unexpected exit " << e->status << ": " << e->err;
    return Args{};
  }
  return std::get<Args>(r);
}

// The status -1 is neither 0 nor 2, so the caller's own status check fails as well.
ParseExit exited(std::vector<std::string> rest) {
  auto r = parse(std::move(rest));
  if (auto* e = std::get_if<ParseExit>(&r)) return *e;
  ADD_FAILURE() << "parsed, but an exit was expected";
  return ParseExit{-1, "", ""};
}

}  // namespace

TEST(Args, DefaultsWithNoOptions) {
  Args a = parsed({});
  EXPECT_EQ(a.url, default_ws_url());
  EXPECT_TRUE(a.url.starts_with("wss://"));
  EXPECT_TRUE(a.url.ends_with("/api/ws/scanner"));
  // The API key test builds its expected URLs as the default plus "?api_key=", which holds only
  // while the default has no query.
  EXPECT_EQ(a.url.find('?'), std::string::npos);
  EXPECT_EQ(a.max_rows, 50u);
  EXPECT_EQ(a.protocol, "ws");
  EXPECT_TRUE(a.quic_url.starts_with("quic://"));
  EXPECT_TRUE(a.quic_url.ends_with(":4433"));
  EXPECT_FALSE(a.api_key.has_value());
  EXPECT_EQ(choose_transport(a), Transport::WebSocket);
  EXPECT_EQ(compose_ws_url(a), a.url);
}

TEST(Args, TextValuesAreTakenVerbatim) {
  // Nothing is trimmed or changed in case, an explicit empty value does not bring the default
  // back, and a value may start with a dash when it follows its option.
  Args a = parsed({"--url", " ws://h/p?x=1 ", "--protocol=QUIC", "--quic-url", "", "--api-key", "-k&#= "});
  EXPECT_EQ(a.url, " ws://h/p?x=1 ");
  EXPECT_EQ(a.protocol, "QUIC");
  EXPECT_EQ(a.quic_url, "");
  EXPECT_EQ(a.api_key, std::optional<std::string>("-k&#= "));
}

TEST(Args, MaxRowsIsReadStrictly) {
  // The last value is 2^64 - 1, the most a 64-bit size_t holds; one more is among the rejected
  // texts below, so overflow is an error and is not clamped.
  const std::pair<const char*, std::size_t> good[] = {
      {"+7", 7}, {"0", 0}, {"007", 7}, {"18446744073709551615", 18446744073709551615ull}};
  for (auto [text, want] : good) EXPECT_EQ(parsed({"--max-rows", text}).max_rows, want) << text;
  // The last text is an Arabic-Indic three: a digit in Unicode, but not one of the ASCII digits
  // accepted here.
  for (const char* bad : {"-1", "7.5", "", " 7", "7 ", "0x10", "1e3", "++7", "+", "18446744073709551616",
                          "99999999999999999999999", "٣"}) {
    ParseExit e = exited({"--max-rows", bad});
    EXPECT_EQ(e.status, 2) << "'" << bad << "'";
    EXPECT_FALSE(e.err.empty());
    EXPECT_TRUE(e.out.empty());
  }
  // With "=" and nothing after it the value is empty, which fails like the separate empty word
  // above.
  EXPECT_EQ(exited({"--max-rows="}).status, 2);
}

TEST(Args, UsageErrorsExitWithStatusTwo) {
  // Besides unknown and incomplete options, this covers an option given twice, values that are not
  // valid UTF-8 (a lone 0xff and an overlong NUL), and a word after "--".
  for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{{"--bogus"},
                                                                            {"stray"},
                                                                            {"--url"},
                                                                            {"--api-key"},
                                                                            {"-u", "x"},
                                                                            {"--url", "a", "--url", "b"},
                                                                            {"--api-key", "\xff"},
                                                                            {"--url", "\xc0\x80"},
                                                                            {"--", "x"}}) {
    ParseExit e = exited(bad);
    EXPECT_EQ(e.status, 2) << bad[0];
    EXPECT_FALSE(e.err.empty()) << bad[0];
  }
}

TEST(Args, HelpAndVersionGoToStandardOutput) {
  ParseExit v = exited({"--version"});
  EXPECT_EQ(v.status, 0);
  // The whole line is compared, so a change to the version text has to be made here too.
  EXPECT_EQ(v.out, "scanner-tui 0.9.187 (539a1599)\n");
  EXPECT_EQ(exited({"-V"}).out, v.out);

  ParseExit h = exited({"--help"});
  EXPECT_EQ(h.status, 0);
  EXPECT_TRUE(h.err.empty());
  EXPECT_EQ(exited({"-h"}).out, h.out);
  // Each piece must appear unbroken, so the help text may not wrap in the middle of one.
  for (const std::string& s : std::vector<std::string>{
           "Terminal UI for GlintMoss market scanner", "scanner-tui", "--url URL", "--max-rows MAX_ROWS=50",
           "--protocol PROTOCOL=ws", "--quic-url QUIC_URL", "--api-key API_KEY",
           "WebSocket URL (glintmoss-api or direct market-scanner)", "Transport protocol: \"ws\" or \"quic\"",
           "QUIC endpoint URL", "API key for glintmoss-api authentication", default_ws_url(),
           default_quic_url()})
    EXPECT_NE(h.out.find(s), std::string::npos) << s;
  // Options are listed in their order.
  EXPECT_LT(h.out.find("--url"), h.out.find("--max-rows"));
  EXPECT_LT(h.out.find("--max-rows"), h.out.find("--protocol"));
  EXPECT_LT(h.out.find("--protocol"), h.out.find("--quic-url"));
  EXPECT_LT(h.out.find("--quic-url"), h.out.find("--api-key"));
}

TEST(Args, ApiKeyGoesIntoTheWebSocketQuery) {
  struct Case {
    std::vector<std::string> argv;
    std::string want;
  };
  const std::string def = default_ws_url();
  // The separator is "&" if the URL has a "?" anywhere, even in the fragment, and "?" otherwise.
  // The key is appended as given, without escaping. An empty key still adds the parameter; only a
  // missing option leaves the URL alone.
  const Case cases[] = {
      {{"--api-key", "k1"}, def + "?api_key=k1"},
      {{"--url", "ws://h/p?a=1", "--api-key", "k"}, "ws://h/p?a=1&api_key=k"},
      {{"--url", "ws://h/p#frag?", "--api-key", "k"}, "ws://h/p#frag?&api_key=k"},
      {{"--url", "ws://h/p#frag", "--api-key", "k"}, "ws://h/p#frag?api_key=k"},
      {{"--api-key="}, def + "?api_key="},
      {{"--api-key", ""}, def + "?api_key="},
      {{"--api-key", "a&b#c=d e"}, def + "?api_key=a&b#c=d e"},
      {{"--url", "ws://x"}, "ws://x"},
  };
  for (const auto& c : cases) EXPECT_EQ(compose_ws_url(parsed(c.argv)), c.want) << c.argv.back();
}

TEST(Args, TransportIsQuicOnlyForExactlyQuic) {
  // The match is exact in case and spaces, and any other text selects WebSocket instead of being
  // an error.
  const std::pair<const char*, Transport> cases[] = {
      {"quic", Transport::Quic},     {"QUIC", Transport::WebSocket}, {"Quic", Transport::WebSocket},
      {"wss", Transport::WebSocket}, {"", Transport::WebSocket},     {" quic", Transport::WebSocket}};
  for (auto [p, want] : cases) EXPECT_EQ(choose_transport(parsed({"--protocol", p})), want) << p;

  // The key comes back without JSON escaping, and a missing one comes back as an empty string.
  Args q = parsed({"--protocol", "quic", "--url", "ws://ignored", "--api-key", "k\"\\"});
  EXPECT_EQ(quic_api_key(q), "k\"\\");
  EXPECT_EQ(quic_api_key(parsed({"--protocol", "quic"})), "");
}
