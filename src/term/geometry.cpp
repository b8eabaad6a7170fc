/*
 * Does the rectangle arithmetic and divides an area's height among stripes. Coordinates are worked
 * out as int and narrowed to 16 bits only when a Rect is built, so a difference can go negative
 * and be tested before it is stored. The split runs in two passes: the first adds up the fixed
 * heights, the second places the stripes downwards.
 */
#include "term/geometry.hpp"

#include <algorithm>

namespace term {

Rect Rect::inner(std::uint16_t margin) const {
  if (width < 2 * margin || height < 2 * margin)
    return Rect{static_cast<std::uint16_t>(x + margin), static_cast<std::uint16_t>(y + margin), 0, 0};
  return Rect{static_cast<std::uint16_t>(x + margin), static_cast<std::uint16_t>(y + margin),
              static_cast<std::uint16_t>(width - 2 * margin),
              static_cast<std::uint16_t>(height - 2 * margin)};
}

Rect Rect::intersect(const Rect& o) const {
  const int x0 = std::max<int>(x, o.x);
  const int y0 = std::max<int>(y, o.y);
  const int x1 = std::min<int>(right(), o.right());
  const int y1 = std::min<int>(bottom(), o.bottom());
  // Rectangles that only touch share no cell: columns 0 to 4 against a start of 5 give x1 = x0 =
  // 5, hence empty.
  if (x1 <= x0 || y1 <= y0) return Rect{static_cast<std::uint16_t>(x0), static_cast<std::uint16_t>(y0), 0, 0};
  return Rect{static_cast<std::uint16_t>(x0), static_cast<std::uint16_t>(y0),
              static_cast<std::uint16_t>(x1 - x0), static_cast<std::uint16_t>(y1 - y0)};
}

std::vector<Rect> split_vertical(Rect area, std::initializer_list<Constraint> constraints) {
  int fixed = 0;
  int fills = 0;
  for (const auto& c : constraints) {
    if (c.kind == Constraint::Kind::Length)
      fixed += c.value;
    else
      ++fills;
  }
  const int spare = std::max(0, int(area.height) - fixed);
  const int share = fills ? spare / fills : 0;
  // Height 10 with Length 3 and two Fills leaves 7: share 3, remainder 1, so the Fills get 4 and
  // 3.
  int remainder = fills ? spare % fills : 0;

  std::vector<Rect> out;
  out.reserve(constraints.size());
  int y = area.y;
  const int end = area.bottom();
  for (const auto& c : constraints) {
    int want = c.value;
    if (c.kind == Constraint::Kind::Fill) {
      want = share + remainder;
      remainder = 0;
    }
    const int h = std::clamp(end - y, 0, want);
    out.push_back(Rect{area.x, static_cast<std::uint16_t>(y), area.width, static_cast<std::uint16_t>(h)});
    y += h;
  }
  return out;
}

}  // namespace term
