#pragma once
// The program's one UTF-8 module: strict decoding of one scalar value at a time, and encoding.

#include <cstddef>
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
