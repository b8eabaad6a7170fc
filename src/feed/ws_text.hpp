#pragma once
// Which received payloads are texts.

#include <string_view>

namespace scanner::feed {

// True when bytes are valid UTF-8 (binary, ping and pong payloads are handed on only then).
bool is_utf8(std::string_view bytes);

}  // namespace scanner::feed
