#pragma once
// The whole screen: the summary box above the table box.

#include "state/app.hpp"
#include "term/buffer.hpp"

namespace scanner {

// The frame step: splits the screen, locks the App, draws summary and table, unlocks.
void draw_frame(term::Buffer& buf, const SharedApp& shared);

}  // namespace scanner
