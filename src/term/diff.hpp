#pragma once
// The bytes that take a terminal from one frame to the next.

#include <string>

#include "term/buffer.hpp"

namespace term {

// The bytes that turn a screen showing `prev` into one showing `next`: only the changed
// cells, cursor moves and style changes coalesced, the cursor hidden, the changes in one
// synchronized update. When the sizes differ the screen is cleared and every cell that is
// not blank is drawn. The terminal's colours and attributes are assumed to be the defaults
// before and are left so after. An unchanged frame gives only the cursor hide, ESC[?25l:
// there is nothing for a synchronized update to hold together.
std::string render_diff(const Buffer& prev, const Buffer& next);

}  // namespace term
