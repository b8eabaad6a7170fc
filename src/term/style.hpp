#pragma once
// Colours and text styles.

#include <bit>
#include <cstdint>
#include <optional>

namespace term {

struct Color {
  enum class Kind : std::uint8_t { Default, Indexed, Rgb };
  Kind kind = Kind::Default;
  std::uint8_t r = 0;  // the palette index for Kind::Indexed
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  static constexpr Color reset() { return {}; }
  static constexpr Color indexed(std::uint8_t i) { return {Kind::Indexed, i, 0, 0}; }
  static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {Kind::Rgb, r, g, b}; }
  // All four bytes at once: the diff writer compares two colours for every cell of a frame.
  constexpr bool operator==(const Color& o) const {
    return std::bit_cast<std::uint32_t>(*this) == std::bit_cast<std::uint32_t>(o);
  }
};
static_assert(sizeof(Color) == sizeof(std::uint32_t), "a colour compares as one 32-bit word");

// The standard palette by its usual names.
namespace color {
inline constexpr Color BLACK = Color::indexed(0);
inline constexpr Color RED = Color::indexed(1);
inline constexpr Color GREEN = Color::indexed(2);
inline constexpr Color YELLOW = Color::indexed(3);
inline constexpr Color BLUE = Color::indexed(4);
inline constexpr Color MAGENTA = Color::indexed(5);
inline constexpr Color CYAN = Color::indexed(6);
inline constexpr Color GRAY = Color::indexed(7);
inline constexpr Color DARK_GRAY = Color::indexed(8);
inline constexpr Color WHITE = Color::indexed(15);
}  // namespace color

enum Attr : std::uint8_t { ATTR_NONE = 0, ATTR_BOLD = 1, ATTR_UNDERLINE = 2 };

// A style to lay over what a cell has: unset colours leave the cell's colour alone,
// attributes are added.
struct Style {
  std::optional<Color> fg;
  std::optional<Color> bg;
  std::uint8_t add = ATTR_NONE;

  Style& with_bg(Color c) {
    bg = c;
    return *this;
  }
  Style& bold() {
    add |= ATTR_BOLD;
    return *this;
  }
  Style& underline() {
    add |= ATTR_UNDERLINE;
    return *this;
  }
  bool operator==(const Style&) const = default;
};

inline Style fg(Color c) {
  return Style{c, std::nullopt, ATTR_NONE};
}

}  // namespace term
