#pragma once
// What the QUIC server puts on its streams: length-prefixed frames, and the one-row updates
// that its stream faults carry.

#include <cstdint>
#include <string>
#include <string_view>

#include "json_out.hpp"
#include "quic/frame.hpp"

namespace sim {

// The 4-byte big-endian length, then the payload.
inline std::string frame_bytes(std::string_view payload) {
  return scanner::quic::encode_frame(payload);
}

// An update of one row with just the required members.
inline std::string update_text(std::string_view sym, std::int64_t last = 1) {
  std::string text = R"({"type":"update","symbols":[{"sym":)";
  json::append_string(text, sym);
  text += R"(,"last":)";
  json::append_integer(text, last);
  return text + R"(,"vol":100,"hod":2,"hodc":0,"dvol":150,"tc":1,"vpm":3}]})";
}

}  // namespace sim
