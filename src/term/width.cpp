#include "term/width.hpp"

#include <unicode/uchar.h>

#include "base/utf8.hpp"
#include "term/buffer.hpp"

namespace term {

bool stands_for_no_character(char32_t c) {
  // Noncharacters are in the unassigned category too.
  return base::utf8::is_scalar_value(c) && u_charType(static_cast<UChar32>(c)) == U_UNASSIGNED;
}

// Widths follow the Unicode East Asian Width property (Wide and Fullwidth take two
// columns) and the general categories of the combining and format characters (none).
// Control characters never reach the screen: the buffer shows them as U+FFFD, one column.
int char_width(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return 1;
  if (shown_as_replacement(c)) return 1;
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 1;
  // Box drawing, which every frame draws hundreds of: all assigned symbols (So) of ambiguous
  // East Asian width, so one column, answered without the property lookups.
  if (c >= 0x2500 && c <= 0x257F) return 1;
  if (c == 0x00AD) return 1;                 // the soft hyphen is shown by terminals
  if (c >= 0x1160 && c <= 0x11FF) return 0;  // Hangul medial vowels and final consonants join the syllable
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UNASSIGNED:  // shown as U+FFFD (some unassigned ranges default to Wide)
      return 1;
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_FORMAT_CHAR:
      return 0;
    default:
      break;
  }
  const auto ea = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
  return (ea == U_EA_WIDE || ea == U_EA_FULLWIDTH) ? 2 : 1;
}

std::size_t text_width(std::string_view s) {
  std::size_t width = 0;
  while (!s.empty()) {
    const auto b = static_cast<unsigned char>(s[0]);
    if (b >= 0x20 && b < 0x7F) {
      ++width;
      s.remove_prefix(1);
      continue;
    }
    // A byte that is not UTF-8 is shown as U+FFFD, one column.
    const auto d = base::utf8::decode_or_replace(s);
    width += static_cast<std::size_t>(char_width(d.value));
    s.remove_prefix(d.length);
  }
  return width;
}

}  // namespace term
