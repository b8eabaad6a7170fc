// Decoding feed texts: every accept and reject rule, as tables of texts.
#include "state/decode.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "state/direct_rows.hpp"
#include "state/row_fields.hpp"
#include "support/same_message.hpp"

using namespace scanner;

namespace {

using Fields = std::vector<std::pair<const char*, const char*>>;

// The values are raw JSON text, so string values carry their own quotes and numbers keep the exact
// spelling the decoders will see. Several tests compare decoded rows with these figures, such as
// vol 1000, rvol 2.5, float 15000000 and mcap 2.9e12, so a change here must be carried over to
// them.
const Fields SYMBOL_FIELDS = {{"sym", "\"AAPL\""},
                              {"name", "\"Apple Inc\""},
                              {"last", "187.5"},
                              {"chg", "1.25"},
                              {"vol", "1000"},
                              {"rvol", "2.5"},
                              {"float", "15000000"},
                              {"gap", "-0.5"},
                              {"hod", "188"},
                              {"hodc", "3"},
                              {"dvol", "187500"},
                              {"mcap", "2.9e12"},
                              {"sector", "\"Technology\""},
                              {"tc", "42"},
                              {"vpm", "17"}};
// The order matches the member order used by the AhRow literal in DecodeAfterHours, which compares
// a whole decoded row with these values.
const Fields AH_FIELDS = {{"sym", "\"NVDA\""}, {"name", "\"Nvidia\""}, {"last", "812.4"},  {"prev", "800"},
                          {"chg", "1.55"},     {"vol", "5000"},        {"dvol", "4062000"}};

// A complete object of `fields` with `extra` spliced in before the closing brace (a field named
// there is left out of its place), or with the field named `without` left out.
std::string object(const Fields& fields, const std::string& extra, const std::string& without) {
  // Builds the text by hand rather than through a JSON library, because the tests need texts such
  // a library would not write: duplicate keys, bad escapes, numbers in odd forms.
  std::string s = "{";
  bool first = true;
  for (auto [k, v] : fields) {
    // An empty `without` equals none of the keys, so the default argument leaves every field in.
    if (without == k) continue;
    // The quotes are part of what is searched for, so an extra of "vol":15 drops vol but keeps
    // rvol and dvol. The search covers the whole of `extra`, values included: a string value equal
    // to a field's name would drop that field as well.
    if (extra.find(std::string("\"") + k + "\"") != std::string::npos) continue;  // overridden
    if (!first) s += ",";
    first = false;
    s += std::string("\"") + k + "\":" + v;
  }
  // The extra goes in unparsed at the end, so an overridden field also moves behind the others.
  // With "vol":1,"vol":1 the table's own vol is left out and the row holds exactly the two copies
  // given.
  if (!extra.empty()) s += (first ? "" : ",") + extra;
  return s + "}";
}

// Called as row("", "hodc") it leaves a field out, and as row(R"("vol":15)") it replaces or adds
// one; with no arguments it is a complete row that must be accepted.
std::string row(const std::string& extra = "", const std::string& without = "") {
  return object(SYMBOL_FIELDS, extra, without);
}

std::string ah_row(const std::string& extra = "", const std::string& without = "") {
  return object(AH_FIELDS, extra, without);
}

// Puts type before symbols, an order the direct reader needs: with the two swapped it leaves the
// text to the tree decoder. The caller joins several rows with commas itself, and an empty `rows`
// gives an empty array.
std::string msg(const std::string& type, const std::string& rows) {
  return "{\"type\":\"" + type + "\",\"symbols\":[" + rows + "]}";
}

// `accepted` is the expected answer of decode_ws_message, whichever of the two decoders gave it.
struct Case {
  std::string name;
  std::string text;
  bool accepted;
};

// The direct reader answers for the texts it handles, and then exactly as the tree decoder.
void expect_decoders_agree(const std::string& name, std::string_view text) {
  // The tree decoder is the reference here. An empty result from the direct reader means only that
  // it did not answer, which may be a valid text it leaves alone or a bad one, so nothing is
  // concluded from it.
  const auto tree = decode_ws_message_via_tree(text);
  const auto direct = read_rows_directly(text);
  if (direct) {
    // An ASSERT rather than an EXPECT, since the next line dereferences `tree`. It returns from
    // this helper only, so a caller's loop goes on with its next case.
    ASSERT_TRUE(tree) << name << ": the direct reader accepts what the tree decoder refuses: " << text;
    EXPECT_TRUE(scanner::testing::same_message(*direct, *tree)) << name << ": " << text;
  }
  // The public entry point is checked apart from the direct reader, so that a fault in how it
  // picks between the two would show as well.
  const auto both = decode_ws_message(text);
  // Once both are known to agree on having a value, testing `both` alone is enough before `tree`
  // is dereferenced below.
  ASSERT_EQ(both.has_value(), tree.has_value()) << name << ": " << text;
  if (both) {
    EXPECT_TRUE(scanner::testing::same_message(*both, *tree)) << name << ": " << text;
  }
}

// Every text in a table is tried twice: against the verdict written in the case, and for agreement
// between the decoders. The second check also catches two accepted results that differ in their
// values.
void check_table(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(decode_ws_message(c.text).has_value(), c.accepted) << c.name << ": " << c.text;
    expect_decoders_agree(c.name, c.text);
  }
}

}  // namespace

TEST(DecodeEnvelope, TypeSelectsTheKindAndMustBeExact) {
  check_table({
      {"ping alone", R"({"type":"ping"})", true},
      {"ping with extra keys", R"({"type":"ping","seq":1,"symbols":null,"x":{"y":[1,2]}})", true},
      {"symbols before type", R"({"symbols":[],"type":"snapshot"})", true},
      {"capitalised", R"({"type":"Ping"})", false},
      {"upper case", R"({"type":"SNAPSHOT","symbols":[]})", false},
      {"other word", R"({"type":"delta","symbols":[]})", false},
      {"number", R"({"type":1})", false},
      {"null", R"({"type":null})", false},
      {"missing", R"({"symbols":[]})", false},
      {"escaped but equal", R"({"type":"p\u0069ng"})", true},
      {"duplicate type", R"({"type":"ping","type":"ping"})", false},
      {"duplicate symbols", R"({"type":"update","symbols":[],"symbols":[]})", false},
      {"duplicate symbols in ping", R"({"type":"ping","symbols":1,"symbols":2})", false},
      {"array, not object", R"(["ping"])", false},
      {"positional row form", msg("snapshot", R"(["AAPL",null,1,null,1,null,null,null,1,0,1,null,null,1,1])"),
       false},
      {"empty text", "", false},
      {"not JSON", "hello", false},
  });
  // An empty text may come without any storage behind it, as a default-constructed view does.
  EXPECT_FALSE(decode_ws_message(std::string_view{}).has_value());
  // The table cannot hold this case, because Case::text is a std::string and its data() is never
  // null, while that of a default-constructed view is.
  expect_decoders_agree("empty view without storage", std::string_view{});
}

// The three kinds that carry rows need an array, though it may be empty. Null does not stand for
// an empty list, unlike in a ping, where the value of symbols is ignored.
TEST(DecodeEnvelope, SymbolsMustBeAnArray) {
  check_table({
      {"snapshot without symbols", R"({"type":"snapshot"})", false},
      {"update without symbols", R"({"type":"update"})", false},
      {"afterhours without symbols", R"({"type":"afterhours"})", false},
      {"symbols null", R"({"type":"snapshot","symbols":null})", false},
      {"symbols object", R"({"type":"update","symbols":{}})", false},
      {"empty array", R"({"type":"snapshot","symbols":[]})", true},
  });
}

// An ignored value is still checked as JSON: a bad bracket, escape or UTF-8 byte under an unknown
// key refuses the whole text. Around the object only JSON's four white-space characters are tried,
// and anything else after it, even a comma, is a refusal.
TEST(DecodeEnvelope, WhiteSpaceAroundOnlyAndWholeTextValid) {
  check_table({
      {"white space around", " \t\r\n{\"type\":\"ping\"} \n\t\r ", true},
      {"second object", R"({"type":"ping"}{"type":"ping"})", false},
      {"trailing character", R"({"type":"ping"}x)", false},
      {"trailing comma", R"({"type":"ping"},)", false},
      {"invalid JSON inside an ignored value", R"({"type":"ping","junk":[1,2,}"})", false},
      {"invalid escape inside an ignored value", R"({"type":"ping","junk":"\q"})", false},
      {"invalid UTF-8 inside an ignored value", "{\"type\":\"ping\",\"junk\":\"\xff\"}", false},
      {"truncated", R"({"type":"ping")", false},
  });
}

TEST(DecodeSymbolRow, RequiredAndOptionalFields) {
  std::vector<Case> cases;
  // For a required field, null counts the same as leaving it out. The missing cases go through a
  // snapshot and the null ones through an update, so both kinds of message apply the rule.
  for (const char* f : {"sym", "last", "vol", "hod", "hodc", "dvol", "tc", "vpm"}) {
    cases.push_back({std::string("missing ") + f, msg("snapshot", row("", f)), false});
    cases.push_back({std::string("null ") + f, msg("update", row(std::string("\"") + f + "\":null")), false});
  }
  // Optional fields may be missing or null, but the cases below show that a value of the wrong
  // type is refused and not read as absent.
  for (const char* f : {"name", "chg", "rvol", "float", "gap", "mcap", "sector"}) {
    cases.push_back({std::string("missing ") + f, msg("snapshot", row("", f)), true});
    cases.push_back(
        {std::string("null ") + f, msg("snapshot", row(std::string("\"") + f + "\":null")), true});
  }
  cases.push_back({"number given as a string", msg("snapshot", row(R"("last":"7")")), false});
  cases.push_back({"optional of the wrong type", msg("snapshot", row(R"("chg":"1.5")")), false});
  cases.push_back({"name not a string", msg("snapshot", row(R"("name":5)")), false});
  cases.push_back({"sector wrong type", msg("snapshot", row(R"("sector":true)")), false});
  cases.push_back({"row not an object", msg("snapshot", "5"), false});
  // prev belongs to the after-hours row, so in a snapshot it is just another unknown key and its
  // string value meets no type check.
  cases.push_back({"unknown keys ignored", msg("snapshot", row(R"("zz":{"a":[1]},"prev":"x")")), true});
  // Both copies hold the same value, so the refusal rests on the repeated key alone and not on a
  // conflict between values.
  cases.push_back({"duplicate field", msg("snapshot", row(R"("vol":1,"vol":1)")), false});
  cases.push_back({"duplicate optional field", msg("snapshot", row(R"("name":null,"name":null)")), false});
  check_table(cases);
}

// The spelling of the number decides, not its value: 15.0 and 1.5e1 both equal 15 but are refused
// for an integer field. The limits are those of the member's type, so hodc, an unsigned 32-bit
// field, takes 4294967295 and refuses both 4294967296 and -1. Fields held as doubles take integers
// and exponents alike.
TEST(DecodeSymbolRow, IntegerFieldsTakeIntegerLiteralsInRange) {
  check_table({
      {"vol 15", msg("snapshot", row(R"("vol":15)")), true},
      {"vol 15.0", msg("snapshot", row(R"("vol":15.0)")), false},
      {"vol 1.5e1", msg("snapshot", row(R"("vol":1.5e1)")), false},
      {"vol 1e3", msg("snapshot", row(R"("vol":1e3)")), false},
      {"tc 2^63", msg("snapshot", row(R"("tc":9223372036854775808)")), false},
      {"tc 2^63-1", msg("snapshot", row(R"("tc":9223372036854775807)")), true},
      {"vpm -2^63", msg("snapshot", row(R"("vpm":-9223372036854775808)")), true},
      {"float 2.5", msg("snapshot", row(R"("float":2.5)")), false},
      {"float negative", msg("snapshot", row(R"("float":-5)")), true},
      {"hodc 0", msg("snapshot", row(R"("hodc":0)")), true},
      {"hodc -1", msg("snapshot", row(R"("hodc":-1)")), false},
      {"hodc 2^32-1", msg("snapshot", row(R"("hodc":4294967295)")), true},
      {"hodc 2^32", msg("snapshot", row(R"("hodc":4294967296)")), false},
      {"hodc 1.0", msg("snapshot", row(R"("hodc":1.0)")), false},
      {"float field takes an integer", msg("snapshot", row(R"("last":7,"chg":-3)")), true},
      {"float field takes an exponent", msg("snapshot", row(R"("dvol":1.5E+6)")), true},
  });
}

TEST(DecodeSymbolRow, ValuesAreStoredExactly) {
  // The row packs the awkward values together: an escaped quote in sym, the extremes of the
  // integer fields, a surrogate pair and an embedded NUL. Fields not named in the extra keep their
  // SYMBOL_FIELDS values, which is where the rvol and vol checked last come from.
  auto m = decode_ws_message(
      msg("snapshot", row(R"("sym":"A\"B","last":7,"chg":null,"hodc":4294967295,"tc":-9223372036854775808,)"
                          R"("name":"Caf\u00e9 \ud83d\ude00","float":12,"sector":"a\u0000b")")));
  ASSERT_TRUE(m);
  const auto& rows = std::get<Snapshot>(*m).symbols;
  ASSERT_EQ(rows.size(), 1u);
  const SymbolRow& r = rows[0];
  EXPECT_EQ(r.sym, "A\"B");
  EXPECT_EQ(r.last, 7.0);
  EXPECT_FALSE(r.chg.has_value());
  EXPECT_EQ(r.hodc, 4294967295u);
  EXPECT_EQ(r.tc, INT64_MIN);
  EXPECT_EQ(r.name, std::optional<std::string>("Caf\xc3\xa9 \xf0\x9f\x98\x80"));
  EXPECT_EQ(r.float_, std::optional<std::int64_t>(12));
  // The length is given because building a std::string from the bare literal would stop at the NUL
  // and compare against "a".
  EXPECT_EQ(r.sector, std::optional<std::string>(std::string("a\0b", 3)));
  EXPECT_EQ(r.rvol, std::optional<double>(2.5));
  EXPECT_EQ(r.vol, 1000);
}

// A value for field number i of a row, distinct from every other field's, and its JSON.
std::string sample(std::size_t i, std::string& out) {
  // The overloads are chosen by the member's own type, and as `out` is a non-const reference no
  // conversion can hide a mismatch. A row field of a new type therefore fails to compile until it
  // gets an overload here.
  out = "v" + std::to_string(i);
  return "\"" + out + "\"";
}
std::string sample(std::size_t i, InlineText& out) {
  std::string s;
  const std::string json = sample(i, s);
  out.assign(s);
  return json;
}
std::string sample(std::size_t i, double& out) {
  // A quarter is exact in binary, so the text 3.25 for field 3 and the computed 3 + 0.25 are the
  // same double and can be compared without tolerance.
  out = static_cast<double>(i) + 0.25;
  return std::to_string(i) + ".25";
}
std::string sample(std::size_t i, std::int64_t& out) {
  // Starting at 1000 gives whole numbers that differ from field to field, such as 1003 for field
  // 3, so two fields swapped by a decoder show up.
  out = 1000 + static_cast<std::int64_t>(i);
  return std::to_string(out);
}
std::string sample(std::size_t i, std::uint32_t& out) {
  out = 1000 + static_cast<std::uint32_t>(i);
  return std::to_string(out);
}
// Has to stay below the other overloads: for built-in types such as double the call inside finds
// only functions declared before this template.
template <class T>
std::string sample(std::size_t i, std::optional<T>& out) {
  T v{};
  const std::string json = sample(i, v);
  out = std::move(v);
  return json;
}

// Each field of the row type's table, in a text that holds every field with its own value: both
// decoders put every value into its field, a missing required field refuses the row and a
// missing optional one leaves it at its default. `type` names the message of this row type.
template <class Row>
void expect_every_field_read(const std::string& type) {
  using Fields = RowFields<Row>;
  Row expected;
  std::vector<std::pair<std::string_view, std::string>> members;  // key, JSON value
  Fields::for_each([&](auto field, std::string_view key, auto member) {
    // One call writes the JSON and stores the matching value in `expected`, so the text and the
    // row it is compared with cannot drift apart.
    members.emplace_back(key, sample(field, expected.*member));
  });
  const auto text_without = [&](std::string_view left_out) {
    std::string rows = "{";
    for (const auto& [key, json] : members) {
      if (key == left_out) continue;
      // A size above 1 means something already follows the opening brace, so the comma is needed
      // even when the field left out was the first one.
      rows += (rows.size() > 1 ? "," : "") + ("\"" + std::string(key) + "\":") + json;
    }
    return msg(type, rows + "}");
  };
  // Gives a pointer into the message it is handed, so the results are kept in named variables
  // while it is in use. It is null when there is no message or when the message holds another kind
  // of row.
  const auto rows_of = [](const std::optional<WsMessage>& m) -> const std::vector<Row>* {
    if (!m) return nullptr;
    return std::visit(
        [](const auto& v) -> const std::vector<Row>* {
          // The two tests are nested and not joined with &&, because the inner one names the type
          // of v.symbols, which would not compile for a kind of message without that member.
          if constexpr (requires { v.symbols; }) {
            if constexpr (std::is_same_v<typename std::decay_t<decltype(v.symbols)>::value_type, Row>) {
              return &v.symbols;
            }
          }
          return nullptr;
        },
        *m);
  };
  const auto full = text_without("");
  const auto tree = decode_ws_message_via_tree(full);
  // The pointer is tested before the size, so a refused text or a wrong kind of message fails the
  // test instead of dereferencing null.
  ASSERT_TRUE(rows_of(tree) && rows_of(tree)->size() == 1) << full;
  EXPECT_TRUE(scanner::testing::same_row(rows_of(tree)->front(), expected)) << full;
  const auto decoded = decode_ws_message(full);
  ASSERT_TRUE(rows_of(decoded) && rows_of(decoded)->size() == 1) << full;
  EXPECT_TRUE(scanner::testing::same_row(rows_of(decoded)->front(), expected)) << full;
  // Only SymbolRow messages are asked of the direct reader, as it leaves afterhours texts to the
  // tree decoder. Here giving up counts as a failure, whereas expect_decoders_agree lets it pass.
  if constexpr (std::is_same_v<Row, SymbolRow>) {
    const auto direct = read_rows_directly(full);
    ASSERT_TRUE(rows_of(direct) && rows_of(direct)->size() == 1) << "the direct reader gave up: " << full;
    EXPECT_TRUE(scanner::testing::same_row(rows_of(direct)->front(), expected)) << full;
  }
  Fields::for_each([&](auto field, std::string_view key, auto member) {
    const std::string text = text_without(key);
    // Bit number `field` of the mask marks a required field: for field 3 the mask is shifted right
    // by 3 and its lowest bit read.
    const bool required = ((Fields::REQUIRED_MASK >> field) & 1) != 0;
    const auto m = decode_ws_message(text);
    EXPECT_EQ(m.has_value(), !required) << key << ": " << text;
    if (m && !required) {
      // Only the one member is reset, so the comparison also proves that leaving a field out does
      // not disturb its neighbours.
      Row left_out = expected;
      left_out.*member = {};
      ASSERT_TRUE(rows_of(m)) << key;
      EXPECT_TRUE(scanner::testing::same_row(rows_of(m)->front(), left_out)) << key << ": " << text;
    }
    expect_decoders_agree(std::string("without ") + std::string(key), text);
  });
}

// The message name must fit the row type, since rows_of returns null for any other pairing.
// Snapshot and update share SymbolRow but are run separately, as each is a message kind of its
// own.
TEST(DecodeRows, EveryFieldOfTheTableIsReadIntoItsOwnMember) {
  expect_every_field_read<SymbolRow>("snapshot");
  expect_every_field_read<SymbolRow>("update");
  expect_every_field_read<AhRow>("afterhours");
}

TEST(DecodeSymbolRow, DoublesEqualStrtodOfTheSameText) {
  // Plain decimals, every form of exponent, 8-digit runs, mantissas past 2^53 and past 19
  // digits, powers of ten past 22, the edges of the double range and subnormals.
  for (const char* t : {"1.005",
                        "0.1",
                        "1e-300",
                        "187.4999999999999",
                        "2.2250738585072014e-308",
                        "9007199254740993",
                        "-0.0",
                        "123456789012345678",
                        "-0e0",
                        "0.000001",
                        "-12.5E-3",
                        "1e+22",
                        "1e23",
                        "12345678.5",
                        "123456781234.25",
                        "9007199254740993.0",
                        "1234567890123456789.5",
                        "0.30000000000000004441",
                        "1.7976931348623157e308",
                        "4.9e-324",
                        "5e-310",
                        "17135132507",
                        "-9223372036854775807",
                        "1e-22",
                        "1.5e-22"}) {
    // Each literal goes into the text as written. 9007199254740993, for example, is 2^53 + 1 and
    // lies halfway between two doubles, so it must round to the even one, 9007199254740992, just
    // as strtod does.
    auto m = decode_ws_message(msg("update", row(std::string("\"last\":") + t)));
    ASSERT_TRUE(m) << t;
    const double got = std::get<Update>(*m).symbols.at(0).last;
    const double want = std::strtod(t, nullptr);
    // Comparing with == would let 0.0 pass for -0.0, so the bytes are compared.
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << t;  // bit for bit, sign of zero too
  }
}

// Good rows before or after a bad one are not delivered; the message is accepted whole or not at
// all. A repeated sym is no error at this level: both rows pass, and the decoder keeps the order
// of the array without sorting.
TEST(DecodeRows, OneBadRowDiscardsTheWholeMessage) {
  check_table({
      {"three good", msg("snapshot", row() + "," + row(R"("sym":"B")") + "," + row(R"("sym":"C")")), true},
      {"bad in the middle", msg("snapshot", row() + "," + row("", "hodc") + "," + row(R"("sym":"C")")),
       false},
      {"bad at the end", msg("update", row() + "," + row(R"("vol":1.5)")), false},
      {"same sym twice", msg("snapshot", row() + "," + row()), true},
  });
  auto m = decode_ws_message(msg("update", row(R"("sym":"B")") + "," + row(R"("sym":"A")")));
  ASSERT_TRUE(m);
  const auto& rows = std::get<Update>(*m).symbols;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].sym, "B");  // array order kept
  EXPECT_EQ(rows[1].sym, "A");
}

// chg is required here although it is optional in a SymbolRow. Keys known only to the other row
// type are not checked at all, so an hodc of -5 passes, while a full SymbolRow is refused because
// it lacks prev.
TEST(DecodeAfterHours, RowsHaveTheirOwnFields) {
  check_table({
      {"complete", msg("afterhours", ah_row()), true},
      {"lacks SymbolRow-only keys", msg("afterhours", ah_row()), true},
      {"without chg", msg("afterhours", ah_row("", "chg")), false},
      {"chg null", msg("afterhours", ah_row(R"("chg":null)")), false},
      {"without prev", msg("afterhours", ah_row("", "prev")), false},
      {"name null", msg("afterhours", ah_row(R"("name":null)")), true},
      {"vol with fraction", msg("afterhours", ah_row(R"("vol":5.5)")), false},
      {"SymbolRow keys ignored", msg("afterhours", ah_row(R"("hodc":-5,"tc":"x")")), true},
      {"duplicate prev", msg("afterhours", ah_row(R"("prev":1,"prev":2)")), false},
      {"SymbolRow given to afterhours", msg("afterhours", row()), false},
  });
  auto m = decode_ws_message(msg("afterhours", ah_row()));
  ASSERT_TRUE(m);
  const auto& r = std::get<AfterHoursGainers>(*m).symbols.at(0);
  EXPECT_EQ(r, (AhRow{"NVDA", "Nvidia", 812.4, 800, 1.55, 5000, 4062000}));
}

// The 30-digit integer is only about 1.2e29, well within a double, and is still refused; 1e400 is
// refused because no finite double can hold it.
TEST(DecodeLimits, VeryLongNumbersAreRefusedByTheReader) {
  // Beyond the 64-bit integer ranges, or beyond double range: the reader's own limit.
  check_table({
      {"huge integer in a float field", msg("snapshot", row(R"("dvol":123456789012345678901234567890)")),
       false},
      {"1e400", msg("snapshot", row(R"("dvol":1e400)")), false},
  });
}

// Which texts the direct reader answers for itself, and which it leaves to the tree decoder;
// either way the two agree (check_table), and a text it answers decodes to the same values.
TEST(DecodeDirect, AnswersForTheFeedsOwnTextsAndLeavesTheRest) {
  // With direct false and accepted true the text is valid but left to the tree decoder. With both
  // false the direct reader gave no answer and the tree decoder refused the text.
  struct DirectCase {
    std::string name;
    std::string text;
    bool direct;    // answered by the direct reader
    bool accepted;  // by decode_ws_message
  };
  const std::string e_acute = "Caf\xc3\xa9", emoji = "\xf0\x9f\x98\x80";
  const std::vector<DirectCase> cases = {
      {"update", msg("update", row()), true, true},
      {"snapshot of three", msg("snapshot", row() + "," + row(R"("sym":"B")") + "," + row(R"("sym":"C")")),
       true, true},
      {"empty snapshot", msg("snapshot", ""), true, true},
      {"keys in another order", msg("update", row(R"("sym":"Z","name":null)")), true, true},
      {"white space everywhere",
       " {\n\"type\" : \"update\" ,\t\"symbols\" : [ { \"sym\" : \"A\" , \"last\" : 1 ,"
       " \"vol\" : 2 , \"hod\" : 3 , \"hodc\" : 4 , \"dvol\" : 5 , \"tc\" : 6 , \"vpm\" : 7 } ] }\r\n",
       true, true},
      {"two-character escapes", msg("update", row(R"("name":"A \"B\" \\ \/ \b\f\n\r\t C")")), true, true},
      {"UTF-8 of two and four bytes", msg("update", row("\"name\":\"" + e_acute + " " + emoji + "\"")), true,
       true},
      {"null optionals", msg("update", row(R"("chg":null,"float":null,"sector":null)")), true, true},
      {"\\u escape", msg("update", row(R"("name":"Caf\u00e9")")), false, true},
      {"unknown key", msg("update", row(R"("zz":1)")), false, true},
      {"symbols before type", R"({"symbols":[],"type":"update"})", false, true},
      {"afterhours", msg("afterhours", ah_row()), false, true},
      {"ping", R"({"type":"ping"})", false, true},
      {"-0 in an integer field", msg("update", row(R"("vol":-0)")), false, true},
      {"19-digit integer", msg("update", row(R"("tc":1000000000000000000)")), false, true},
      {"subnormal", msg("update", row(R"("chg":5e-310)")), false, true},
      {"overflow", msg("update", row(R"("chg":1e309)")), false, false},
      {"overlong UTF-8", msg("update", row("\"name\":\"\xc0\xaf\"")), false, false},
      {"UTF-16 surrogate in UTF-8", msg("update", row("\"name\":\"\xed\xa0\x80\"")), false, false},
      {"beyond U+10FFFF", msg("update", row("\"name\":\"\xf4\x90\x80\x80\"")), false, false},
      {"truncated sequence", msg("update", row("\"name\":\"\xe2\x82\"")), false, false},
      {"control character", msg("update", row("\"name\":\"a\tb\"")), false, false},
      {"bad escape", msg("update", row(R"("name":"\x")")), false, false},
      {"number then junk", msg("update", row(R"("last":1.5x)")), false, false},
      {"leading zero", msg("update", row(R"("vol":01)")), false, false},
      {"bare fraction", msg("update", row(R"("last":.5)")), false, false},
      {"truncated text", msg("update", row()).substr(0, 60), false, false},
      {"trailing comma in the rows", msg("update", row() + ","), false, false},
      {"text after the message", msg("update", row()) + "x", false, false},
  };
  // If the direct reader learns to handle another form of text, the direct flag of its case has to
  // change, while the accepted flag must stay as it is.
  for (const auto& c : cases) {
    EXPECT_EQ(read_rows_directly(c.text).has_value(), c.direct) << c.name << ": " << c.text;
    EXPECT_EQ(decode_ws_message(c.text).has_value(), c.accepted) << c.name << ": " << c.text;
    expect_decoders_agree(c.name, c.text);
  }

  // Agreement with the tree decoder would not reveal an error both share, so a few values from the
  // direct reader are also checked against literals. The escaped slash comes out as a plain one
  // and \t as a real tab.
  const auto m = read_rows_directly(msg("update", row(R"("name":"A \"B\" \\ \/ \t C","sector":null)")));
  ASSERT_TRUE(m);
  const SymbolRow& r = std::get<Update>(*m).symbols.at(0);
  EXPECT_EQ(r.name, std::optional<std::string>("A \"B\" \\ / \t C"));
  EXPECT_FALSE(r.sector.has_value());
  EXPECT_EQ(r.sym, "AAPL");
  EXPECT_EQ(r.float_, std::optional<std::int64_t>(15000000));
  EXPECT_EQ(r.mcap, std::optional<double>(2.9e12));
}
