/*
 * Checks the byte-level rules of the feed without a network: the reply token, UTF-8 error texts,
 * the reply line and the first frame of a stream. The readers run over a BufferStream, whose
 * position afterwards shows how many bytes they took.
 */
#include "feed/quic_wire.hpp"

#include <gtest/gtest.h>

#include "feed/quic_stream_read.hpp"
#include "quic_test_support.hpp"

namespace {

using namespace scanner::feed;
using quic_test::BufferStream;
using quic_test::frame;
using quic_test::run_sync;

// The token is "ok" with both quotes, searched for as text and not parsed as JSON. So {"ok":false}
// is accepted, while "okay" is refused because no quote follows the k.
TEST(QuicWire, SuccessTokenIsAPlainCaseSensitiveSubstring) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"status":"ok"})", true},    {R"({"ok":false})", true},
      {R"({"status":"ok"}\r)", true},  {R"({"status":"OK"})", false},
      {R"({"status":ok})", false},     {R"({"status":"ok )", false},
      {R"({"status":"okay"})", false}, {"", false},
  };
  for (const auto& [line, accepted] : cases) EXPECT_EQ(reply_accepted(line), accepted) << line;
}

TEST(QuicWire, Utf8ErrorsUseTheDecoderWording) {
  // The index is where the bad sequence starts, not where it breaks. In a, e2, 82, ( the two bytes
  // from index 1 begin a character that the bracket cuts off; the same bytes at the end of the
  // input count as incomplete.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"plain ascii", std::nullopt},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", std::nullopt},
      {"\xff", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab\xc0\x80", "invalid utf-8 sequence of 1 bytes from index 2"},        // overlong
      {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // surrogate
      {"\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
      {"a\xe2\x82(", "invalid utf-8 sequence of 2 bytes from index 1"},
      {"a\xe2\x82", "incomplete utf-8 byte sequence from index 1"},
      {"\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 0"},
  };
  for (const auto& [bytes, error] : cases) EXPECT_EQ(utf8_error(bytes), error) << quic_test::to_hex(bytes);
}

TEST(QuicWire, ReplyLineIsReadToTheLineFeedAndNoFurther) {
  struct Case {
    std::string bytes;
    std::optional<std::string> line;  // nothing: fails with `error`
    std::string error;
  };
  const Case cases[] = {
      {"{\"status\":\"ok\"}\nNEXT", "{\"status\":\"ok\"}", ""},
      {"with cr\r\n", "with cr\r", ""},
      {"\n", "", ""},
      {std::string(4096, 'a') + "\n", std::string(4096, 'a'), ""},
      {std::string(4097, 'a') + "\n", std::nullopt, "Response too large"},
      {"no line feed", std::nullopt, "read_line failed: stream ended early"},
      {"bad \xff byte\n", std::nullopt, "invalid utf-8 sequence of 1 bytes from index 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 40));
    BufferStream stream{c.bytes};
    auto r = run_sync(quic_read_line(stream));
    if (c.line) {
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(*r, *c.line);
      // The extra one is the line feed, which is consumed but not returned: a lone line feed gives
      // an empty line and position 1.
      EXPECT_EQ(stream.pos, c.line->size() + 1);  // nothing after the line feed is taken
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

TEST(QuicWire, ReadLineKeepsTheReadErrorAsItsCause) {
  // The second member is the error the stream reports once its bytes run out.
  BufferStream stream{"partial", "stream reset"};
  auto r = run_sync(quic_read_line(stream));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "read_line failed: stream reset");
  EXPECT_EQ(r.error().causes(), std::vector<std::string>{"stream reset"});
}

TEST(QuicWire, OnlyTheFirstValidFrameOfAStreamIsTaken) {
  const std::string big(scanner::wire::QUIC_FRAME_LIMIT, ' ');
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> text;
    std::size_t consumed;  // how far the reader got into the stream
  };
  // A frame is a four-byte big-endian length and then the body, so "hello" ends at 4 + 5 = 9. The
  // bytes 00 1e 84 81 mean 2,000,001, which is refused before the body is touched, hence position
  // 4. Invalid UTF-8 is found only after the body has been read. Literals with zero bytes need an
  // explicit length, or the string would stop at the first zero.
  const Case cases[] = {
      {"empty frame", frame(""), "", 4},
      {"one frame", frame("hello"), "hello", 9},
      {"two frames", frame("first") + frame("second"), "first", 9},
      {"largest frame", frame(big), big, 4 + big.size()},
      {"oversized length is not read", std::string("\x00\x1e\x84\x81", 4) + "xyz", std::nullopt, 4},
      {"largest length", std::string("\xff\xff\xff\xff", 4), std::nullopt, 4},
      {"short length", std::string("\x00\x00", 2), std::nullopt, 2},
      {"short body", std::string("\x00\x00\x00\x05", 4) + "abc", std::nullopt, 7},
      {"invalid utf-8", frame("ok \xff"), std::nullopt, 8},
      {"no bytes", "", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BufferStream stream{c.bytes};
    auto text = run_sync(read_first_frame(stream));
    // An empty frame yields an empty text, which is not the same as no text for a dropped stream.
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(stream.pos, c.consumed);
  }
}

}  // namespace
