#pragma once
// The whole screen: the summary box above the table box.

#include <cstdint>
#include <optional>

#include "state/app.hpp"
#include "term/buffer.hpp"
#include "ui/kept_lines.hpp"

namespace scanner {

// The frame step: splits the screen, locks the App, draws summary and table, unlocks.
void draw_frame(term::Buffer& buf, const SharedApp& shared);

// The frame step of the main loop: draw_frame, remembering which state it drew, so that a
// turn in which the App did not change can keep the frame already on the terminal.
class Screen {
 public:
  explicit Screen(SharedApp shared) : shared_(std::move(shared)) {}

  // Draws into a blank buffer (as the terminal gives its step); table lines the last draw left
  // as they are come from that draw.
  void draw(term::Buffer& buf);
  // True when the App is as the last draw found it; takes the lock for the comparison.
  bool unchanged() const;

 private:
  SharedApp shared_;
  std::optional<std::uint64_t> drawn_;
  KeptTable kept_;
};

}  // namespace scanner
