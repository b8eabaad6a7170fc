#pragma once
// Turns the bytes a terminal sends into input events.

#include <chrono>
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
// dropped). Time is passed in, never read.
class InputDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t MAX_PASTE = std::size_t{1} << 20;
  // How long after the last byte an Esc that may start a sequence waits for the rest: a
  // slow link (ssh with mouse reports on) delivers a report in pieces, and "ESC [" taken at
  // once would be Alt+[ followed by typed digits. Short enough that the Esc key feels
  // immediate.
  static constexpr std::chrono::milliseconds SEQUENCE_WAIT{40};

  // `now`: when the bytes were read.
  void feed(std::string_view bytes, Clock::time_point now);

  // The next complete event, if the bytes fed so far hold one. An Esc that may start a
  // sequence (Esc alone, "ESC [", "ESC O") waits for more.
  std::optional<Event> next();
  // The same, except that once SEQUENCE_WAIT has passed since the last feed, an Esc waiting
  // for more is taken as it stands: the Esc key itself, or Alt with "[" or "O".
  std::optional<Event> next(Clock::time_point now);

  // When next(now) will take a waiting sequence as it stands; nothing when no fed byte is
  // waiting (a paste, or the rest of an over-long sequence being skipped, never times out).
  std::optional<Clock::time_point> cut_short_at() const;

  // True when fed bytes are waiting for more to complete them (or a paste is open).
  bool partial() const { return in_paste_ || skipping_csi_ || pos_ < buf_.size(); }

 private:
  enum class Outcome : unsigned char { Event, Skip, NeedMore };
  struct Parsed {
    Outcome outcome = Outcome::NeedMore;
    std::size_t length = 0;  // bytes consumed for Event and Skip
    Event event{};
  };

  std::optional<Event> decode(bool more_pending);
  Parsed parse(std::string_view s, bool more_pending);
  Parsed parse_plain(std::string_view s);
  Parsed parse_csi(std::string_view s, bool more_pending);
  Parsed parse_ss3(std::string_view s, bool more_pending);
  std::optional<Event> continue_paste();
  void skip_csi_rest();
  void compact();

  std::string buf_;
  std::size_t pos_ = 0;
  Clock::time_point fed_at_{};
  bool in_paste_ = false;
  bool skipping_csi_ = false;
  bool skip_in_intermediates_ = false;
  std::string paste_;
};

}  // namespace term
