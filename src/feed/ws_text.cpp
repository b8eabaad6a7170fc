/*
 * Answers whether a payload is text by asking base::utf8::valid.
 */
#include "feed/ws_text.hpp"

#include "base/utf8.hpp"

namespace scanner::feed {

bool is_utf8(std::string_view bytes) {
  return base::utf8::valid(bytes);
}

}  // namespace scanner::feed
