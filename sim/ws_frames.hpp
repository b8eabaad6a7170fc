#pragma once
// WebSocket frames written byte by byte, beside Beast, for the faults Beast would never send:
// a masked frame from the server, reserved bits, a reserved opcode, an over-long control
// frame, and a Close after which the sim keeps TCP open.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/wire.hpp"
#include "outgoing.hpp"

namespace sim {

using scanner::wire::WsOpcode;

struct FrameParts {
  WsOpcode opcode = WsOpcode::Text;
  std::string payload;
  bool fin = true;
  std::uint8_t rsv = 0;  // bits 0..2: RSV3, RSV2, RSV1
  bool masked = false;
};

// The frame's bytes; payload lengths use the shortest form, as RFC 6455 asks.
std::string encode_frame(const FrameParts& frame);

// The header alone of an unmasked, final frame announcing `length` bytes of payload.
std::string frame_header(WsOpcode opcode, std::uint64_t length);

// A Close frame with code 1000 and that reason.
std::string close_frame(std::string_view reason);

// The protocol violations by name: "masked", "rsv", "opcode", "long-control"; the text goes
// into the payload where the kind allows. nullopt for an unknown name.
std::optional<std::string> violation_frame(std::string_view kind, std::string_view text);

// The script with every run of text and binary messages encoded once into frames, in raw
// items of about a megabyte each: a sender that costs next to nothing per message.
std::vector<Outgoing> preencode(const std::vector<Outgoing>& script);

}  // namespace sim
