#pragma once
// scanner-tui's wiring of the feed to its state: texts to apply_ws_message, the connection
// state to set_connected, and the feed's gathering paced by when the main loop next reads. The
// one place that knows both the feed and the state.

#include "feed/feed_sink.hpp"
#include "state/app.hpp"

namespace scanner {

feed::FeedSink app_sink(SharedApp app);

}  // namespace scanner
