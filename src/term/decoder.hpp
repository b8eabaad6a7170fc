#pragma once
// Turns the bytes a terminal sends into input events.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "term/key.hpp"

namespace term {

// Understands UTF-8 characters, control characters, Esc and Alt-prefixed keys, CSI and SS3
// keys with modifiers, mouse reports (SGR, X10 and urxvt forms), focus reports and
// bracketed paste. A sequence may arrive cut across several feeds. Bytes that form no known
// sequence are skipped whole. Memory stays bounded whatever is fed: unconsumed input is at
// most one short sequence, and a paste keeps at most MAX_PASTE bytes (the rest of it is
// dropped).
class InputDecoder {
 public:
  static constexpr std::size_t MAX_PASTE = std::size_t{1} << 20;

  void feed(std::string_view bytes);

  // The next complete event, if the bytes fed so far hold one. `more_pending` tells whether
  // more input is ready to be read right now: when it is not, an Esc that starts nothing
  // complete is the Esc key itself (and Esc followed by "[" or "O" is Alt with that key).
  std::optional<Event> next(bool more_pending);

  // True when fed bytes are waiting for more to complete them (or a paste is open).
  bool partial() const { return in_paste_ || skipping_csi_ || pos_ < buf_.size(); }

 private:
  enum class Outcome : unsigned char { Event, Skip, NeedMore };
  struct Parsed {
    Outcome outcome = Outcome::NeedMore;
    std::size_t length = 0;  // bytes consumed for Event and Skip
    Event event{};
  };

  Parsed parse(std::string_view s, bool more_pending);
  Parsed parse_plain(std::string_view s);
  Parsed parse_csi(std::string_view s, bool more_pending);
  Parsed parse_ss3(std::string_view s, bool more_pending);
  std::optional<Event> continue_paste();
  void skip_csi_rest();
  void compact();

  std::string buf_;
  std::size_t pos_ = 0;
  bool in_paste_ = false;
  bool skipping_csi_ = false;
  bool skip_in_intermediates_ = false;
  std::string paste_;
};

}  // namespace term
