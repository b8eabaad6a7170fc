#pragma once
// Rectangles on the screen and the vertical split of one into stripes.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace term {

struct Rect {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;

  bool empty() const { return width == 0 || height == 0; }
  std::uint16_t right() const { return static_cast<std::uint16_t>(x + width); }    // one past
  std::uint16_t bottom() const { return static_cast<std::uint16_t>(y + height); }  // one past
  // The rectangle shrunk by `margin` cells on every side (empty when too small).
  Rect inner(std::uint16_t margin = 1) const;
  Rect intersect(const Rect& other) const;
  bool operator==(const Rect&) const = default;
};

// One stripe of a vertical split: a fixed height, or whatever is left over.
struct Constraint {
  enum class Kind : std::uint8_t { Length, Fill } kind = Kind::Fill;
  std::uint16_t value = 0;
  static constexpr Constraint length(std::uint16_t n) { return {Kind::Length, n}; }
  static constexpr Constraint fill() { return {Kind::Fill, 0}; }
};

// Splits `area` from the top down. Every Fill stripe shares what the Length stripes leave
// (the first Fill takes any remainder); when the area is too short, stripes are handed out
// from the top and the ones further down get what is left, possibly nothing.
std::vector<Rect> split_vertical(Rect area, std::initializer_list<Constraint> constraints);

}  // namespace term
