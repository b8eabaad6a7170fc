#pragma once
// Where a feed client hands each text it receives. scanner-tui applies them to its state;
// the recorder writes them to a file.

#include <functional>
#include <string_view>

#include "state/app.hpp"

namespace scanner::feed {

// Called on the feed client's executor, once per received text, in order of arrival.
using TextSink = std::function<void(std::string_view text)>;

// The client's usual sink: every text goes to apply_ws_message.
TextSink apply_to(SharedApp app);

}  // namespace scanner::feed
