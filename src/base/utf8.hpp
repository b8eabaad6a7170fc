#pragma once
// The program's one UTF-8 module: strict decoding of one scalar value at a time, checking a
// whole text, encoding, counting and cutting characters, and the replacement rule for bytes that
// are not UTF-8.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>

namespace base::utf8 {

enum class Status : unsigned char { Ok, Invalid, Incomplete };

struct Decoded {
  Status status = Status::Invalid;
  char32_t value = 0;
  std::size_t length = 1;  // bytes taken; 1 for Invalid, the bytes present for Incomplete
};

// Decodes the scalar value at the start of `s`, which must not be empty. Overlong forms,
// surrogates and values past U+10FFFF are Invalid (and only their first byte is taken, so a
// caller skips bad input one byte at a time); a sequence cut short by the end of `s` is
// Incomplete.
inline Decoded decode(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {Status::Ok, b0, 1};
  std::size_t len = 0;
  char32_t value = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, value = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, value = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, value = b0 & 0x07, min = 0x10000;
  } else {
    return {Status::Invalid, 0, 1};
  }
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= s.size()) return {Status::Incomplete, 0, i};
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return {Status::Invalid, 0, 1};
    value = (value << 6) | (b & 0x3F);
    // Reject overlong and out-of-range forms as early as the second byte allows, so a
    // bad sequence is never mistaken for an incomplete one.
    if (i == 1) {
      if (len == 3 && b0 == 0xE0 && b < 0xA0) return {Status::Invalid, 0, 1};
      if (len == 3 && b0 == 0xED && b >= 0xA0) return {Status::Invalid, 0, 1};
      if (len == 4 && b0 == 0xF0 && b < 0x90) return {Status::Invalid, 0, 1};
      if (len == 4 && b0 == 0xF4 && b >= 0x90) return {Status::Invalid, 0, 1};
    }
  }
  if (value < min) return {Status::Invalid, 0, 1};
  return {Status::Ok, value, len};
}

// True for the code points UTF-8 may carry: up to U+10FFFF, surrogates excluded.
constexpr bool is_scalar_value(char32_t c) {
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

inline bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Where a text stops being UTF-8.
struct Fault {
  std::size_t index = 0;    // the first byte of the bad sequence
  std::size_t length = 1;   // its bytes that still began a valid sequence (1 when the lead byte is bad)
  bool incomplete = false;  // the text ends inside a sequence that was valid so far
};

// The number of bytes at the start of `s` (not empty) that begin a valid sequence without
// completing one: the "maximal subpart" a decoder reports as one fault.
inline std::size_t valid_prefix(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return 1;
  }
  std::size_t good = 1;
  while (good < len && good < s.size()) {
    const auto b = static_cast<unsigned char>(s[good]);
    if (good == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) break;
    ++good;
  }
  return good;
}

// Past the well-formed multi-byte sequence that starts at `p` (before `end`), or nullptr: the
// rule of decode, for scanners that step through a text by pointer and must stay cheap.
[[gnu::always_inline]] inline const char* end_of_sequence(const char* p, const char* end) {
  const auto byte = [p](std::ptrdiff_t i) { return static_cast<unsigned char>(p[i]); };
  const unsigned char c = byte(0);
  std::ptrdiff_t n = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return nullptr;
  }
  if (end - p < n || byte(1) < lo || byte(1) > hi) return nullptr;
  for (std::ptrdiff_t i = 2; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return nullptr;
  }
  return p + n;
}

// The first fault of `s`, or nothing when the whole text is UTF-8.
inline std::optional<Fault> first_fault(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const auto d = decode(s.substr(i));
    if (d.status == Status::Ok) {
      i += d.length;
      continue;
    }
    return Fault{i, valid_prefix(s.substr(i)), d.status == Status::Incomplete};
  }
  return std::nullopt;
}

inline bool valid(std::string_view s) {
  return !first_fault(s);
}

// Characters in valid UTF-8: every byte that is not a continuation byte starts one. (In text
// that is not UTF-8 each stray continuation byte is skipped, every other byte counted.)
inline std::size_t length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The first `max_chars` characters of `s` (all of it when it is shorter), counted as `length` does.
inline std::string_view prefix(std::string_view s, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == max_chars) return s.substr(0, i);
      ++chars;
    }
  }
  return s;
}

// Drops the last character: its continuation bytes and the byte before them.
template <class String>
void pop_back(String& s) {
  while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
  if (!s.empty()) s.pop_back();
}

// The replacement rule for text shown to a person: a byte that starts no valid character stands
// for one U+FFFD and is passed over alone, so the characters after it survive. A sequence cut
// short by the end of the text is such bytes, too.
inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;
inline constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Decodes the character at the start of `s` (not empty) under the replacement rule: always Ok,
// with U+FFFD and a length of 1 for a byte that is not UTF-8.
inline Decoded decode_or_replace(std::string_view s) {
  const auto d = decode(s);
  if (d.status == Status::Ok) return d;
  return {Status::Ok, REPLACEMENT_CHARACTER, 1};
}

// Appends the UTF-8 form of a valid scalar value.
template <class String>
void append(String& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace base::utf8
