#pragma once
// The whole screen: the summary box above the table box.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "state/app.hpp"
#include "term/buffer.hpp"
#include "ui/kept_lines.hpp"

namespace scanner {

// The summary box above the table box.
struct ScreenAreas {
  term::Rect summary;
  term::Rect table;  // empty when the screen has room for the summary alone
};
ScreenAreas screen_areas(term::Rect area);

// With the App locked by the caller: summary and table, both from the App's indexes (table
// lines kept as render_table keeps them).
void draw_screen(term::Buffer& buf, const App& app, KeptTable* kept);

// The frame step of the main loop: draws the screen in one holding of the lock, remembering
// which state it drew, so that a turn in which the App did not change can keep the frame
// already on the terminal.
class Screen {
 public:
  explicit Screen(SharedApp shared) : shared_(std::move(shared)) {}

  // Draws into a blank buffer (as the terminal gives its step); table lines the last draw left
  // as they are come from that draw.
  void draw(term::Buffer& buf);
  // True when the App is as the last draw found it; takes the lock for the comparison.
  bool unchanged() const;
  // The rows of the boards whose indexes were built afresh (after a snapshot) since the last
  // call, for whoever decides, without the lock, what memory to give back.
  std::size_t take_rebuilt_rows() { return std::exchange(rebuilt_rows_, 0); }

 private:
  SharedApp shared_;
  std::optional<std::uint64_t> drawn_;
  KeptTable kept_;
  std::size_t rebuilt_rows_ = 0;
};

}  // namespace scanner
