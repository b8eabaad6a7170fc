/*
 * Wraps an app handle in a callback that applies each text.
 */
#include "feed/text_sink.hpp"

namespace scanner::feed {

TextSink apply_to(SharedApp app) {
  return [app = std::move(app)](std::string_view text) { apply_ws_message(app, text); };
}

}  // namespace scanner::feed
