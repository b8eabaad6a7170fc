#include "state/direct_rows.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include "base/utf8.hpp"
#include "state/row_fields.hpp"

namespace scanner {
namespace {

using Fields = RowFields<SymbolRow>;

// A number's text with its digits read as it was scanned: the value is mantissa * 10^exponent
// while digits <= 19 (the mantissa then holds every digit, leading zeros counted).
struct Number {
  const char* text = nullptr;
  std::size_t length = 0;
  bool negative = false;
  bool integer = true;  // neither a fraction nor an exponent
  int digits = 0;
  std::uint64_t mantissa = 0;
  int exponent = 0;

  std::string_view view() const { return {text, length}; }
};

// Past the bytes, eight at a time, that a string may hold as they are: printable ASCII other
// than the quote and the backslash. Stops at the first other byte or where fewer than eight are
// left. In each test the lowest flagged byte is exact (a borrow only reaches higher ones).
[[gnu::always_inline]] inline const char* skip_plain_ascii(const char* p, const char* end) {
  constexpr std::uint64_t ONES = 0x0101010101010101;
  constexpr std::uint64_t HIGH = 0x8080808080808080;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const auto zero_byte = [](std::uint64_t v) { return (v - ONES) & ~v & HIGH; };
    const std::uint64_t special = zero_byte(w ^ (ONES * '"')) | zero_byte(w ^ (ONES * '\\')) |
                                  ((w - ONES * 0x20) & ~w & HIGH) | (w & HIGH);
    if (special != 0) return p + std::countr_zero(special) / 8;
    p += 8;
  }
  return p;
}

// The character a two-character escape stands for; 0 for \u and anything else.
char unescape(char c) {
  switch (c) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '/':
      return '/';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return 0;
  }
}

// The rest of a string from its first escape at `p` (its text began at `begin`), built into
// `buffer`: past its closing quote, or nullptr. Apart from the common path so that it costs
// that path nothing.
[[gnu::noinline]] const char* read_escaped(const char* begin, const char* p, const char* end,
                                           std::string& buffer) {
  buffer.assign(begin, p);
  while (p != end) {
    const char* const run = skip_plain_ascii(p, end);
    buffer.append(p, run);
    p = run;
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') return p + 1;
    if (c < 0x20) return nullptr;
    if (c == '\\') {
      if (end - p < 2) return nullptr;
      const char e = unescape(p[1]);
      if (e == 0) return nullptr;
      buffer += e;
      p += 2;
    } else if (c < 0x80) {
      buffer += static_cast<char>(c);
      ++p;
    } else {
      const char* const next = base::utf8::end_of_sequence(p, end);
      if (next == nullptr) return nullptr;
      buffer.append(p, next);
      p = next;
    }
  }
  return nullptr;
}

// `"key":` as the feed writes it, for a match of a few bytes at once: its first 8 bytes, a
// mask of those in use and its 9th byte (a key has at most 6 bytes: state/row_fields.hpp).
struct KeyToken {
  std::uint64_t head = 0;
  std::uint64_t mask = 0;
  char ninth = 0;
  std::size_t size = 0;
};

constexpr KeyToken key_token(std::string_view key) {
  KeyToken t;
  t.size = key.size() + 3;
  auto byte = [&key](std::size_t i) -> char {
    return i == 0 || i == key.size() + 1 ? '"' : i == key.size() + 2 ? ':' : key[i - 1];
  };
  for (std::size_t i = 0; i < t.size && i < 8; ++i) {
    t.head |= std::uint64_t{static_cast<unsigned char>(byte(i))} << (8 * i);
    t.mask |= std::uint64_t{0xFF} << (8 * i);
  }
  if (t.size > 8) t.ninth = byte(8);
  return t;
}

// One pass over the text. Each read returns false for anything this reader does not handle;
// the caller then gives up on the whole text.
class Reader {
 public:
  // `buffer` holds strings with escapes. It lives outside the reader so that nothing but the
  // reader's own inlined code sees the reader: its position then stays in a register.
  Reader(std::string_view text, std::string& buffer)
      : p_(text.data()), end_(text.data() + text.size()), buffer_(&buffer) {}

  [[gnu::always_inline]] bool eat(char c) {
    skip_space();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  [[gnu::always_inline]] bool at_end() {
    skip_space();
    return p_ == end_;
  }

  // The token's bytes exactly, here (no white space before them).
  [[gnu::always_inline]] bool match(const KeyToken& t) {
    if (end_ - p_ < 9) return false;
    std::uint64_t w;
    std::memcpy(&w, p_, 8);
    if (((w ^ t.head) & t.mask) != 0 || (t.size > 8 && p_[8] != t.ninth)) return false;
    p_ += t.size;
    return true;
  }

  [[gnu::always_inline]] bool null() {
    skip_space();
    if (end_ - p_ < 4 || std::memcmp(p_, "null", 4) != 0) return false;
    p_ += 4;
    return true;
  }

  // A string, its UTF-8 checked by the rules the parser applies to every text. Without
  // escapes it is a view of the text; with them it is built in the reader's buffer, valid until
  // the next string with escapes. \u escapes are left to the general decoder.
  [[gnu::always_inline]] bool string(std::string_view& out) {
    skip_space();
    if (p_ == end_ || *p_ != '"') return false;
    const char* const begin = p_ + 1;
    // The scan works on a local pointer: the member could alias what the rows' texts are
    // written through, so the compiler would store and reload it at every byte.
    const char* p = begin;
    while (true) {
      p = skip_plain_ascii(p, end_);
      if (p == end_) return false;
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') {
        out = {begin, static_cast<std::size_t>(p - begin)};
        p_ = p + 1;
        return true;
      }
      if (c == '\\') {
        p = read_escaped(begin, p, end_, *buffer_);
        if (p == nullptr) return false;
        out = *buffer_;
        p_ = p;
        return true;
      }
      if (c < 0x20) return false;
      p = c < 0x80 ? p + 1 : base::utf8::end_of_sequence(p, end_);
      if (p == nullptr) return false;
    }
  }

  // A number as JSON writes it, its digits gathered on the way (see Number).
  [[gnu::always_inline]] bool number(Number& out) {
    skip_space();
    out = Number{};
    out.text = p_;
    if (p_ != end_ && *p_ == '-') {
      out.negative = true;
      ++p_;
    }
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
      out.digits = 1;
    } else if (*p_ < '1' || *p_ > '9' || !mantissa_digits(out)) {
      return false;
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      const int before = out.digits;
      if (!mantissa_digits(out)) return false;
      out.exponent -= out.digits - before;
      out.integer = false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      bool minus = false;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) minus = *p_++ == '-';
      const char* p = p_;
      int e = 0;
      for (; p != end_ && *p >= '0' && *p <= '9'; ++p) {
        if (e < 100000) e = e * 10 + (*p - '0');  // beyond any double; the text still decides
      }
      if (p == p_) return false;
      p_ = p;
      out.exponent += minus ? -e : e;
      out.integer = false;
    }
    out.length = static_cast<std::size_t>(p_ - out.text);
    return true;
  }

 private:
  [[gnu::always_inline]] void skip_space() {
    const char* p = p_;
    while (p != end_ && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
    p_ = p;
  }

  // Digits of the mantissa, as many as fit added into its integer (the count goes on). Eight
  // digits at a time while they last and fit, then one at a time.
  [[gnu::always_inline]] bool mantissa_digits(Number& out) {
    const char* p = p_;
    int digits = out.digits;
    std::uint64_t mantissa = out.mantissa;
    while (end_ - p >= 8 && digits <= 11) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if (!eight_digits(w)) break;
      mantissa = mantissa * 100000000 + eight_digits_value(w);
      digits += 8;
      p += 8;
    }
    for (; p != end_ && *p >= '0' && *p <= '9'; ++p) {
      if (++digits <= 19) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    }
    const bool any = p != p_;
    p_ = p;
    out.digits = digits;
    out.mantissa = mantissa;
    return any;
  }

  // Whether all eight bytes are ASCII digits: each byte's high nibble is 3, and adding 6 to it
  // does not carry into the high nibble.
  static bool eight_digits(std::uint64_t w) {
    constexpr std::uint64_t HIGH_NIBBLES = 0xF0F0F0F0F0F0F0F0;
    return ((w & HIGH_NIBBLES) | (((w + 0x0606060606060606) & HIGH_NIBBLES) >> 4)) == 0x3333333333333333;
  }

  // The value of eight ASCII digits, the first one the most significant (it is the lowest byte
  // of w): pairs, then fours, then the eight, combined by multiplications.
  static std::uint64_t eight_digits_value(std::uint64_t w) {
    w -= 0x3030303030303030;
    w = (w * 10) + (w >> 8);  // each even byte: two digits
    constexpr std::uint64_t MASK = 0x000000FF000000FF;
    constexpr std::uint64_t MUL1 = 100 + (std::uint64_t{1000000} << 32);
    constexpr std::uint64_t MUL2 = 1 + (std::uint64_t{10000} << 32);
    return (((w & MASK) * MUL1) + (((w >> 16) & MASK) * MUL2)) >> 32;
  }

  const char* p_;
  const char* end_;
  std::string* buffer_;
};

// An integer literal of at most 18 digits, exact in 64 bits. Longer ones, and "-0" (which a
// parser may type as a float), are left to the general decoder.
[[gnu::always_inline]] inline bool to_int64(const Number& n, std::int64_t& out) {
  if (!n.integer || n.digits > 18 || (n.negative && n.mantissa == 0)) return false;
  const auto v = static_cast<std::int64_t>(n.mantissa);
  out = n.negative ? -v : v;
  return true;
}

bool mantissa_is_zero(std::string_view t) {
  for (const char c : t) {
    if (c == 'e' || c == 'E') break;
    if (c >= '1' && c <= '9') return false;
  }
  return true;
}

// The nearest double, as the parser computes it: an integer literal is read as an integer and
// converted, anything else rounded correctly from its text. A mantissa below 2^53 and a power
// of ten up to 22 are both exact doubles, so one multiplication or division rounds correctly;
// other numbers go through from_chars. Results out of the normal range (overflow, underflow,
// subnormals) are left to the general decoder.
[[gnu::always_inline]] inline bool to_double(const Number& n, double& out) {
  if (n.integer) {
    std::int64_t v = 0;
    if (!to_int64(n, v)) return false;
    out = static_cast<double>(v);
    return true;
  }
  static constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (n.digits <= 19 && n.mantissa <= (std::uint64_t{1} << 53) && n.exponent >= -22 && n.exponent <= 22) {
    const auto m = static_cast<double>(n.mantissa);
    const double v = n.exponent < 0 ? m / POW10[-n.exponent] : m * POW10[n.exponent];
    out = n.negative ? -v : v;
    return true;
  }
  const std::string_view t = n.view();
  const char* const end = t.data() + t.size();
  const auto [stop, ec] = std::from_chars(t.data(), end, out);
  if (ec != std::errc{} || stop != end) return false;
  return std::isnormal(out) || (out == 0 && mantissa_is_zero(t));
}

[[gnu::always_inline]] inline bool real(Reader& r, double& out) {
  Number n;
  return r.number(n) && to_double(n, out);
}

[[gnu::always_inline]] inline bool integer(Reader& r, std::int64_t& out) {
  Number n;
  return r.number(n) && to_int64(n, out);
}

[[gnu::always_inline]] inline bool count(Reader& r, std::uint32_t& out) {
  std::int64_t v = 0;
  if (!integer(r, v) || v < 0 || v > std::numeric_limits<std::uint32_t>::max()) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

// How this reader reads a value of each type a row field has; the fields themselves come from
// the table in state/records.hpp. A type with no overload here fails to compile in read_field.
[[gnu::always_inline]] inline bool read_value(Reader& r, std::string& out) {
  std::string_view s;
  if (!r.string(s)) return false;
  out.assign(s.data(), s.size());
  return true;
}
[[gnu::always_inline]] inline bool read_value(Reader& r, InlineText& out) {
  if (r.null()) {
    out.reset();
    return true;
  }
  std::string_view s;
  if (!r.string(s)) return false;
  out.assign(s);
  return true;
}
[[gnu::always_inline]] inline bool read_value(Reader& r, double& out) {
  return real(r, out);
}
[[gnu::always_inline]] inline bool read_value(Reader& r, std::int64_t& out) {
  return integer(r, out);
}
[[gnu::always_inline]] inline bool read_value(Reader& r, std::uint32_t& out) {
  return count(r, out);
}
// Only where T itself is readable, so that a missing overload shows as the static_assert of
// read_field rather than deep inside this template.
template <class T>
requires requires(Reader& r, T& v) {
  read_value(r, v);
}
[[gnu::always_inline]] inline bool read_value(Reader& r, std::optional<T>& out) {
  if (r.null()) {
    out.reset();
    return true;
  }
  T v{};
  if (!read_value(r, v)) return false;
  out = std::move(v);
  return true;
}

[[gnu::always_inline]] inline bool read_field(Reader& r, Fields::Field f, SymbolRow& row) {
  return Fields::visit(
      f, row, [&r](auto& value) __attribute__((always_inline)) {
        static_assert(
            requires { read_value(r, value); }, "the direct reader cannot read this field's type");
        return read_value(r, value);
      });
}

// `"key":` of each field, in the table's order: the order the feed writes them in.
constexpr auto ROW_KEY_TOKENS = [] {
  std::array<KeyToken, Fields::COUNT> tokens;
  for (std::size_t i = 0; i < tokens.size(); ++i) tokens[i] = key_token(Fields::KEYS[i]);
  return tokens;
}();

// A row with only the row's own keys, each once, the required ones all there. The key after a
// field is first tried as the bytes of the table's next field, which is the one the feed writes
// next; any other is read in full.
[[gnu::always_inline]] inline bool read_symbol_row(Reader& r, SymbolRow& row) {
  if (!r.eat('{')) return false;
  std::uint32_t seen = 0;
  unsigned next = 0;
  do {
    Fields::Field f = Fields::COUNT;
    if (next < Fields::COUNT && r.match(ROW_KEY_TOKENS[next])) {
      f = static_cast<Fields::Field>(next);
    } else {
      std::string_view key;
      if (!r.string(key) || !r.eat(':')) return false;
      f = Fields::of(key);
      if (f == Fields::COUNT) return false;
    }
    const std::uint32_t bit = std::uint32_t{1} << f;
    if ((seen & bit) != 0) return false;
    seen |= bit;
    next = f + 1;
    if (!read_field(r, f, row)) return false;
  } while (r.eat(','));
  return r.eat('}') && (seen & Fields::REQUIRED_MASK) == Fields::REQUIRED_MASK;
}

// A long text's rows get their whole vector at once, as the tree decoder gives them: growing
// it step by step would leave the steps below the allocator's mmap threshold freed in the
// decoding thread's heap, resident for good. Each row opens one brace and takes more than
// MIN_ROW_TEXT bytes, so the count bounds the rows from above and a hostile text cannot make
// it larger than the text allows; short texts grow as they go.
constexpr std::size_t COUNTED_TEXT = std::size_t{64} << 10;
constexpr std::size_t MIN_ROW_TEXT = 64;

void reserve_rows(std::vector<SymbolRow>& rows, std::string_view text) {
  if (text.size() <= COUNTED_TEXT) return;
  std::size_t braces = 0;
  const char* const end = text.data() + text.size();
  for (const char* p = text.data();
       (p = static_cast<const char*>(std::memchr(p, '{', static_cast<std::size_t>(end - p)))) != nullptr;
       ++p) {
    ++braces;
  }
  rows.reserve(std::min(braces, text.size() / MIN_ROW_TEXT));
}

}  // namespace

std::optional<WsMessage> read_rows_directly(std::string_view text) {
  std::string buffer;
  Reader r(text, buffer);
  std::string_view key;
  std::string_view type;
  // The envelope as the feed writes it: the type first, then the rows.
  if (!r.eat('{') || !r.string(key) || key != "type" || !r.eat(':') || !r.string(type)) {
    return std::nullopt;
  }
  const bool snapshot = type == "snapshot";
  if (!snapshot && type != "update") return std::nullopt;
  if (!r.eat(',') || !r.string(key) || key != "symbols" || !r.eat(':') || !r.eat('[')) {
    return std::nullopt;
  }
  std::vector<SymbolRow> rows;
  reserve_rows(rows, text);
  if (!r.eat(']')) {
    do {
      if (!read_symbol_row(r, rows.emplace_back())) return std::nullopt;
    } while (r.eat(','));
    if (!r.eat(']')) return std::nullopt;
  }
  if (!r.eat('}') || !r.at_end()) return std::nullopt;
  if (snapshot) return WsMessage{Snapshot{std::move(rows)}};
  return WsMessage{Update{std::move(rows)}};
}

}  // namespace scanner
