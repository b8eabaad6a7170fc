#pragma once
// The keyboard commands: one key event changes the view fields of the App.

#include <cstddef>

#include "state/app.hpp"
#include "term/key.hpp"

namespace scanner {

// Called with the App locked. Returns true when the program is to quit.
bool handle_key(const term::KeyEvent& key, App& app, std::size_t visible_rows);

}  // namespace scanner
