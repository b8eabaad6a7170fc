#include "feed/ws_text.hpp"

#include <simdjson.h>

namespace scanner::feed {

bool is_utf8(std::string_view bytes) {
  return simdjson::validate_utf8(bytes.data(), bytes.size());
}

}  // namespace scanner::feed
