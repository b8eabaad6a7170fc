#include "main/app_sink.hpp"

namespace scanner {

feed::FeedSink app_sink(SharedApp app) {
  return {[app](std::string_view text) { apply_ws_message(app, text); },
          [app](bool connected) { set_connected(app, connected); }};
}

}  // namespace scanner
