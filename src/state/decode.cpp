#include "state/decode.hpp"

#include <simdjson.h>

#include <cstdint>
#include <limits>

#include "state/direct_rows.hpp"
#include "state/row_fields.hpp"

namespace scanner {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// The DOM parser validates the whole text, values that are ignored included, which the
// on-demand interface would not. One parser per thread keeps its buffers between texts.
// Very long numbers (integers beyond the 64-bit ranges, 1e400) are refused by the parser
// itself, even where the field would take a float: the reader's own limit.
simdjson::dom::parser& thread_parser() {
  thread_local simdjson::dom::parser parser;
  return parser;
}

// A parser keeps buffers sized for the largest text it has read (several times the text).
// Snapshots are rare and updates small, so after a very large text the buffers are given
// back instead of being held by every thread that ever parsed one. Below the limit they are
// kept: allocating them afresh costs about as much as the parse itself.
constexpr std::size_t KEPT_PARSER_CAPACITY = std::size_t{8} << 20;

struct ParserTrim {
  std::size_t text_size;
  ~ParserTrim() {
    if (text_size > KEPT_PARSER_CAPACITY) thread_parser() = simdjson::dom::parser{};
  }
};

// How the tree decoder reads a value of each type a row field has; the fields themselves come
// from the table in state/records.hpp. A type with no overload here fails to compile in
// decode_row.

// Any number; the parser converts an integer to the nearest double.
bool read_value(element e, double& out) {
  return !e.get_double().get(out);
}

// Integer literals only: the parser types 15.0 and 1.5e1 as doubles, and values above the
// signed range as unsigned, so both are refused here.
bool read_value(element e, std::int64_t& out) {
  if (e.type() != element_type::INT64) return false;
  out = e.get_int64().value_unsafe();
  return true;
}

bool read_value(element e, std::uint32_t& out) {
  std::int64_t v = 0;
  if (!read_value(e, v) || v < 0 || v > std::numeric_limits<std::uint32_t>::max()) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

bool read_value(element e, std::string& out) {
  std::string_view s;
  if (e.get_string().get(s)) return false;
  out.assign(s.data(), s.size());  // may hold NUL from \u0000
  return true;
}

bool read_value(element e, InlineText& out) {
  if (e.is_null()) {
    out.reset();
    return true;
  }
  std::string_view s;
  if (e.get_string().get(s)) return false;
  out.assign(s);
  return true;
}

// Optional values: null is absent; any other type must be the right one. (A missing key leaves
// the value absent as well.) Only where T itself is readable, so that a missing overload shows
// as the static_assert of decode_row.
template <class T>
requires requires(element e, T& v) {
  read_value(e, v);
}
bool read_value(element e, std::optional<T>& out) {
  if (e.is_null()) {
    out.reset();
    return true;
  }
  T v{};
  if (!read_value(e, v)) return false;
  out = std::move(v);
  return true;
}

// Keys of no field of the row are passed over; a key twice, a value of the wrong type or a
// required field missing refuses the row.
template <class Row>
bool decode_row(element e, Row& row) {
  using Fields = RowFields<Row>;
  simdjson::dom::object obj;
  if (e.get_object().get(obj)) return false;
  std::uint32_t seen = 0;
  for (auto [key, value] : obj) {
    const typename Fields::Field f = Fields::of(key);
    if (f == Fields::COUNT) continue;
    const std::uint32_t bit = std::uint32_t{1} << f;
    if (seen & bit) return false;
    seen |= bit;
    // Captured under a name of its own: clang 14 cannot capture a structured binding.
    const bool ok = Fields::visit(f, row, [e = value](auto& out) {
      static_assert(
          requires { read_value(e, out); }, "the tree decoder cannot read this field's type");
      return read_value(e, out);
    });
    if (!ok) return false;
  }
  return (seen & Fields::REQUIRED_MASK) == Fields::REQUIRED_MASK;
}

template <class Row, class DecodeRow>
bool decode_rows(element symbols, std::vector<Row>& out, DecodeRow read_row) {
  simdjson::dom::array arr;
  if (symbols.get_array().get(arr)) return false;  // null and every other type fail
  out.reserve(arr.size());
  for (element e : arr) {
    // Built apart and moved in: a row made in the vector would be value-initialised, its
    // whole size cleared before the fields are set. One bad row discards the whole message.
    Row row;
    if (!read_row(e, row)) return false;
    out.push_back(std::move(row));
  }
  return true;
}

}  // namespace

std::optional<WsMessage> decode_ws_message(std::string_view text) {
  if (auto m = read_rows_directly(text)) return m;
  return decode_ws_message_via_tree(text);
}

std::optional<WsMessage> decode_ws_message_via_tree(std::string_view text) {
  // An empty text is no JSON, and its view may hold no pointer for the parser to copy from.
  if (text.empty()) return std::nullopt;
  const ParserTrim trim{text.size()};  // runs after the rows have been copied out
  element root;
  // The parser skips white space around the value and refuses anything after it.
  if (thread_parser().parse(text.data(), text.size()).get(root)) return std::nullopt;
  simdjson::dom::object obj;
  if (root.get_object().get(obj)) return std::nullopt;

  std::string_view type;
  bool have_type = false;
  bool have_symbols = false;
  element symbols;
  for (auto [key, value] : obj) {
    if (key == "type") {
      if (have_type || value.get_string().get(type)) return std::nullopt;
      have_type = true;
    } else if (key == "symbols") {
      if (have_symbols) return std::nullopt;
      have_symbols = true;
      symbols = value;
    }
  }
  if (!have_type) return std::nullopt;

  if (type == "ping") return WsMessage{Ping{}};
  if (!have_symbols) return std::nullopt;
  if (type == "snapshot") {
    Snapshot m;
    if (!decode_rows(symbols, m.symbols, decode_row<SymbolRow>)) return std::nullopt;
    return WsMessage{std::move(m)};
  }
  if (type == "update") {
    Update m;
    if (!decode_rows(symbols, m.symbols, decode_row<SymbolRow>)) return std::nullopt;
    return WsMessage{std::move(m)};
  }
  if (type == "afterhours") {
    AfterHoursGainers m;
    if (!decode_rows(symbols, m.symbols, decode_row<AhRow>)) return std::nullopt;
    return WsMessage{std::move(m)};
  }
  return std::nullopt;
}

}  // namespace scanner
