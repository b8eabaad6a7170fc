/*
 * Checks the UTF-8 helpers and the IP literal test against tables of inputs with known answers,
 * and the pointer-based sequence scanner against `valid` over a large generated set. Most table
 * loops name the current case with `SCOPED_TRACE`, so a failure tells which entry broke. The tests
 * share only the fault table's type and data, and can run in any order.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/net.hpp"

namespace {

using base::utf8::Fault;

// An empty `fault` means the text is valid as a whole.
struct FaultCase {
  const char* name;
  std::string_view text;
  std::optional<Fault> fault;
};

// A fault is given as index, length and whether the text merely ended too soon. F0 9F 98 followed
// by "A" is a broken sequence of length 3, while the same three bytes at the end are incomplete.
// In E0 80 80 the second byte is already impossible after E0, so the length is 1. Literals are
// split before "A" because a hex escape would swallow it as another digit.
const FaultCase FAULT_CASES[] = {
    {"empty", "", std::nullopt},
    {"ascii", "AAPL 1.5%", std::nullopt},
    {"two three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", std::nullopt},
    {"the last scalar value", "\xF4\x8F\xBF\xBF", std::nullopt},
    {"stray continuation byte", "ab\x80", Fault{2, 1, false}},
    {"byte that never starts UTF-8", "\xFF", Fault{0, 1, false}},
    {"overlong two bytes", "\xC0\xAF", Fault{0, 1, false}},
    {"overlong three bytes", "\xE0\x80\x80", Fault{0, 1, false}},
    {"surrogate", "a\xED\xA0\x80", Fault{1, 1, false}},
    {"past U+10FFFF", "\xF4\x90\x80\x80", Fault{0, 1, false}},
    {"sequence broken by ASCII",
     "\xF0\x9F\x98"
     "A",
     Fault{0, 3, false}},
    {"cut short at the end", "ok\xF0\x9F\x98", Fault{2, 3, true}},
    {"lead byte alone at the end", "\xE2", Fault{0, 1, true}},
    {"first of two faults", "\xC3\xA9\xE2\x82 \xFF", Fault{2, 2, false}},
};

TEST(Utf8, FirstFaultAndValidity) {
  for (const auto& c : FAULT_CASES) {
    SCOPED_TRACE(c.name);
    const auto got = base::utf8::first_fault(c.text);
    // An ASSERT, because the lines below read both optionals and need them to agree on having a
    // value.
    ASSERT_EQ(got.has_value(), c.fault.has_value());
    EXPECT_EQ(base::utf8::valid(c.text), !c.fault.has_value());
    if (!got) continue;
    EXPECT_EQ(got->index, c.fault->index);
    EXPECT_EQ(got->length, c.fault->length);
    EXPECT_EQ(got->incomplete, c.fault->incomplete);
  }
}

TEST(Utf8, EncodesEveryLengthAndDecodesItBack) {
  // The values sit on both sides of each change in encoded length: 7F and 80, 7FF and 800, FFFF
  // and 10000. The NUL entry gives its size explicitly, since a view made from the bare literal
  // would stop at the NUL and be empty.
  const struct {
    char32_t c;
    std::string_view bytes;
  } cases[] = {
      {U'\0', std::string_view("\0", 1)},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    // A fresh string for each case, since `append` adds to what is there and `decode` is to see
    // this one character.
    std::string out;
    base::utf8::append(out, c.c);
    EXPECT_EQ(out, c.bytes);
    const auto d = base::utf8::decode(out);
    EXPECT_EQ(d.status, base::utf8::Status::Ok);
    EXPECT_EQ(d.value, c.c);
    EXPECT_EQ(d.length, c.bytes.size());
  }
}

TEST(Utf8, ReplacementRuleTakesOneBadByteAtATime) {
  // "\xE2\x82" is a cut euro sign: two bytes, two replacements, then the "x" survives.
  std::string_view text = "\xE2\x82x\xC3\xA9";
  std::string shown;
  while (!text.empty()) {
    // Status is Ok for replaced bytes too. The rounds take E2, 82, x and then C3 A9, so lengths 1,
    // 1, 1 and 2. `first_fault` differs: it reports such a cut E2 82 as one fault of length 2.
    const auto d = base::utf8::decode_or_replace(text);
    EXPECT_EQ(d.status, base::utf8::Status::Ok);
    base::utf8::append(shown, d.value);
    // The loop ends only because each decoded length is at least 1, even for a bad byte.
    text.remove_prefix(d.length);
  }
  const std::string r(base::utf8::REPLACEMENT);
  EXPECT_EQ(shown, r + r + "x\xC3\xA9");
}

TEST(Utf8, CountsCutsAndDropsWholeCharacters) {
  // `max_chars` limits characters, not bytes: two of the three É take 4 bytes. `length` is the
  // count for the whole text, not for the prefix.
  const struct {
    std::string_view text;
    std::size_t max_chars;
    std::string_view prefix;
    std::size_t length;
  } cases[] = {
      {"Communication Services", 12, "Communicatio", 22},
      {"\xC3\x89\xC3\x89\xC3\x89", 2, "\xC3\x89\xC3\x89", 3},  // ÉÉÉ
      {"a\xF0\x9F\x98\x80"
       "b",
       2, "a\xF0\x9F\x98\x80", 3},  // a😀b
      {"short", 12, "short", 5},
      {"", 12, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base::utf8::prefix(c.text, c.max_chars), c.prefix);
    EXPECT_EQ(base::utf8::length(c.text), c.length);
  }

  std::string s = "a\xC3\xA9\xF0\x9F\x98\x80";  // a é 😀
  base::utf8::pop_back(s);
  EXPECT_EQ(s, "a\xC3\xA9");
  base::utf8::pop_back(s);
  EXPECT_EQ(s, "a");
  // The first of these removes the "a"; the second runs on an empty string and must leave it
  // empty.
  base::utf8::pop_back(s);
  base::utf8::pop_back(s);
  EXPECT_EQ(s, "");
}

TEST(Utf8, ScalarValuesAndAscii) {
  // D800 to DFFF are the surrogates, which are not scalar values; both ends of that range are
  // tested, along with the last code point and the one after it.
  EXPECT_TRUE(base::utf8::is_scalar_value(0xD7FF));
  EXPECT_FALSE(base::utf8::is_scalar_value(0xD800));
  EXPECT_FALSE(base::utf8::is_scalar_value(0xDFFF));
  EXPECT_TRUE(base::utf8::is_scalar_value(0x10FFFF));
  EXPECT_FALSE(base::utf8::is_scalar_value(0x110000));
  EXPECT_TRUE(base::utf8::is_ascii("SPY"));
  EXPECT_TRUE(base::utf8::is_ascii(""));
  EXPECT_FALSE(
      base::utf8::is_ascii("stra\xC3\x9F"
                           "e"));
}

TEST(Net, IpLiteralsAgainstNames) {
  // An address in brackets, as URLs write IPv6 hosts, is not a literal here, and neither is a
  // dotted form with three parts.
  const struct {
    const char* host;
    bool literal;
  } cases[] = {
      {"127.0.0.1", true}, {"::1", true},          {"2001:db8::2", true}, {"localhost", false},
      {"1.2.3", false},    {"example.com", false}, {"", false},           {"[::1]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(base::is_ip_literal(c.host), c.literal) << c.host;
}

}  // namespace

// The pointer scanner's rule is decode's: from a non-ASCII byte it passes exactly the shortest
// prefix that is valid UTF-8, and refuses where there is none. Every lead and second byte (the
// second byte's range depends on the lead), then bytes at and past each edge of the continuation
// range, whole and cut short.
TEST(Utf8, EndOfSequenceAgreesWithValid) {
  // 80 and BF are the ends of the continuation range, 7F and C0 the values just outside it. Trying
  // only these for the last two bytes keeps the run to 128 * 256 * 36 * 4, about 4.7 million
  // checks.
  const unsigned char edges[] = {0x41, 0x7F, 0x80, 0xBF, 0xC0, 0xFF};
  std::size_t passed = 0;
  std::size_t refused = 0;
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    for (unsigned second = 0; second <= 0xFF; ++second) {
      for (const unsigned char third : edges) {
        for (const unsigned char fourth : edges) {
          const char bytes[] = {static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third),
                                static_cast<char>(fourth)};
          for (std::size_t size = 1; size <= 4; ++size) {
            const std::string_view text(bytes, size);
            std::size_t expected = 0;
            // Starts at 2 because a lone byte from 80 up is never valid. The search stops at the
            // first hit, since longer prefixes can be valid as well: for C3 A9 41 both 2 and 3
            // bytes are, and the expected answer is 2.
            for (std::size_t k = 2; k <= size && expected == 0; ++k) {
              if (base::utf8::valid(text.substr(0, k))) expected = k;
            }
            const char* const end = base::utf8::end_of_sequence(bytes, bytes + size);
            if (expected == 0) {
              // ASSERT ends the test at the first mismatch instead of printing one for each
              // combination. The unary plus makes the byte print as a number rather than a
              // character.
              ASSERT_EQ(end, nullptr)
                  << std::hex << lead << ' ' << second << ' ' << +third << ' ' << +fourth << " size " << size;
              ++refused;
            } else {
              ASSERT_EQ(end, bytes + expected)
                  << std::hex << lead << ' ' << second << ' ' << +third << ' ' << +fourth << " size " << size;
              ++passed;
            }
          }
        }
      }
    }
  }
  // Both answers were reached, each many times.
  EXPECT_GT(passed, 10'000u);
  EXPECT_GT(refused, 10'000u);
}
