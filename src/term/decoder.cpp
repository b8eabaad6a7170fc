/*
 * Turns raw terminal input into key, mouse, focus and paste events. Bytes are appended to buf_ by
 * feed, and each call of next decodes from pos_ until one event is ready or the input runs out.
 * The parse functions only look at the unread bytes and report an event, a length to skip or a
 * need for more; decode then advances pos_. Two modes outlast a call, an open paste and an
 * overlong CSI sequence being dropped; parse_csi starts both, and decode serves them before it
 * parses anything new.
 */
#include "term/decoder.hpp"

#include <array>
#include <cstdint>

#include "base/utf8.hpp"

namespace term {

namespace {

constexpr char ESC = '\x1b';
// Looked for only while a paste is open. Elsewhere it parses as a tilde sequence whose number
// names no key, and is skipped.
constexpr std::string_view PASTE_CLOSE = "\x1b[201~";
// A CSI sequence longer than this is nothing a terminal sends as input; the rest of it is
// skipped without being kept.
constexpr std::size_t MAX_CSI = 64;

bool is_param(unsigned char b) {
  return b >= 0x30 && b <= 0x3F;
}
bool is_intermediate(unsigned char b) {
  return b >= 0x20 && b <= 0x2F;
}
bool is_final(unsigned char b) {
  return b >= 0x40 && b <= 0x7E;
}

// Numeric parameters of a CSI sequence: up to 8 fields separated by ';', each with up to 3
// sub-fields separated by ':'. An empty field is absent (-1).
struct Params {
  static constexpr int FIELDS = 8;
  static constexpr int SUBS = 3;
  std::array<std::array<int, SUBS>, FIELDS> v{};
  int count = 0;
  bool ok = true;

  // An absent field or sub-field gives def, but a written 0 is returned as 0. Only i is checked
  // against the count; sub must be below SUBS.
  int get(int i, int def, int sub = 0) const {
    if (i >= count || v[i][sub] < 0) return def;
    return v[i][sub];
  }
};

// "1;5:3" gives count 2, with 1 in the first field and 5 and 3 as sub-fields of the second. Empty
// text is valid with count 0, while ";" has count 2 with both fields absent. Too many fields or
// sub-fields, or a foreign character, clear ok.
Params parse_params(std::string_view p) {
  Params out;
  for (auto& f : out.v) f.fill(-1);
  if (p.empty()) return out;
  int field = 0;
  int sub = 0;
  out.count = 1;
  for (const char ch : p) {
    if (ch == ';') {
      if (++field >= Params::FIELDS) return out.ok = false, out;
      sub = 0;
      out.count = field + 1;
    } else if (ch == ':') {
      if (++sub >= Params::SUBS) return out.ok = false, out;
    } else if (ch >= '0' && ch <= '9') {
      int& n = out.v[field][sub];
      n = (n < 0 ? 0 : n) * 10 + (ch - '0');
      // Checked after each digit, so n is at most 65535 before the next multiplication and cannot
      // overflow an int.
      if (n > 65535) return out.ok = false, out;
    } else {
      return out.ok = false, out;
    }
  }
  return out;
}

// The modifier field of xterm-style keys: 1 + a bit set of Shift, Alt, Control, Meta.
std::uint8_t modifiers_from(int field) {
  // Field 5 gives 4, the Control bit. An absent field reaches here as the default 1, meaning no
  // modifiers, and bits above the low four are dropped.
  if (field <= 1) return MOD_NONE;
  return static_cast<std::uint8_t>((field - 1) & 0x0F);
}

// The event type is the sub-field after the modifiers; a terminal that sends none, or an unknown
// value, yields a press.
KeyKind kind_from(int field) {
  switch (field) {
    case 2:
      return KeyKind::Repeat;
    case 3:
      return KeyKind::Release;
    default:
      return KeyKind::Press;
  }
}

std::optional<KeyCode> letter_key(char final) {
  switch (final) {
    case 'A':
      return KeyCode::Up;
    case 'B':
      return KeyCode::Down;
    case 'C':
      return KeyCode::Right;
    case 'D':
      return KeyCode::Left;
    case 'H':
      return KeyCode::Home;
    case 'F':
      return KeyCode::End;
    default:
      return std::nullopt;
  }
}

// Returns the function key's number, or 0 for a letter that is none, which callers test as false.
int letter_function(char final) {
  switch (final) {
    case 'P':
      return 1;
    case 'Q':
      return 2;
    case 'R':
      return 3;
    case 'S':
      return 4;
    default:
      return 0;
  }
}

KeyEvent function_key(int n, std::uint8_t mods) {
  KeyEvent k = KeyEvent::named(KeyCode::F, mods);
  k.f = static_cast<std::uint8_t>(n);
  return k;
}

// The key of "CSI n ~".
std::optional<KeyEvent> tilde_key(int n, std::uint8_t mods) {
  switch (n) {
    case 1:
    case 7:
      return KeyEvent::named(KeyCode::Home, mods);
    case 2:
      return KeyEvent::named(KeyCode::Insert, mods);
    case 3:
      return KeyEvent::named(KeyCode::Delete, mods);
    case 4:
    case 8:
      return KeyEvent::named(KeyCode::End, mods);
    case 5:
      return KeyEvent::named(KeyCode::PageUp, mods);
    case 6:
      return KeyEvent::named(KeyCode::PageDown, mods);
    default:
      break;
  }
  // The numbering has gaps at 16 and 22, hence a different offset for each run: 15 is F5, 17 is
  // F6, 21 is F10 and 23 is F11.
  if (n >= 11 && n <= 15) return function_key(n - 10, mods);
  if (n >= 17 && n <= 21) return function_key(n - 11, mods);
  if (n >= 23 && n <= 24) return function_key(n - 12, mods);
  return std::nullopt;
}

std::uint16_t to_column(int one_based) {
  return static_cast<std::uint16_t>(one_based > 0 ? one_based - 1 : 0);
}

// A mouse report's button field (the same bits in every encoding) and 1-based position.
std::optional<MouseEvent> mouse_event(int cb, int x, int y, bool released) {
  // A missing button field also ends here, since it arrives as -1 in the SGR form and as -33 in
  // the urxvt form.
  if (cb < 0 || cb > 255 || (cb & 128)) return std::nullopt;  // buttons 8 to 11: nothing to map them to
  MouseEvent m;
  m.column = to_column(x);
  m.row = to_column(y);
  m.mods = static_cast<std::uint8_t>(((cb & 4) ? MOD_SHIFT : 0) | ((cb & 8) ? MOD_ALT : 0) |
                                     ((cb & 16) ? MOD_CONTROL : 0));
  const int low = cb & 3;
  // The wheel bit is tested before motion and release, because the low bits then pick a direction
  // instead of a button: 65 is 64 + 1, ScrollDown.
  if (cb & 64) {
    static constexpr MouseKind WHEEL[] = {MouseKind::ScrollUp, MouseKind::ScrollDown, MouseKind::ScrollLeft,
                                          MouseKind::ScrollRight};
    m.kind = WHEEL[low];
    return m;
  }
  static constexpr MouseButton BUTTON[] = {MouseButton::Left, MouseButton::Middle, MouseButton::Right,
                                           MouseButton::None};
  m.button = BUTTON[low];
  // The motion bit with low bits 3 means no button is held, so 35 is Moved while 32 is a drag with
  // the left button.
  if (cb & 32)
    m.kind = low == 3 ? MouseKind::Moved : MouseKind::Drag;
  else if (released || low == 3)  // the older encodings report every release as button 3
    m.kind = MouseKind::Up;
  else
    m.kind = MouseKind::Down;
  return m;
}

}  // namespace

// Every feed restarts the wait for an unfinished sequence, as one time stamp covers all unread
// bytes.
void InputDecoder::feed(std::string_view bytes, Clock::time_point now) {
  compact();
  buf_.append(bytes);
  fed_at_ = now;
}

// Without a clock more input is always expected, so a lone Esc stays pending instead of becoming a
// key.
std::optional<Event> InputDecoder::next() {
  return decode(true);
}

std::optional<Event> InputDecoder::next(Clock::time_point now) {
  return decode(now - fed_at_ < SEQUENCE_WAIT);
}

// The time from which next(now) stops waiting for the rest of a sequence. There is none inside a
// paste or a skipped sequence, where passing time changes nothing.
std::optional<InputDecoder::Clock::time_point> InputDecoder::cut_short_at() const {
  if (in_paste_ || skipping_csi_ || pos_ >= buf_.size()) return std::nullopt;
  return fed_at_ + SEQUENCE_WAIT;
}

// Dropping a fully read buffer is cheap; otherwise the unread tail is moved only after more than
// 4096 read bytes, not after each event.
void InputDecoder::compact() {
  if (pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  } else if (pos_ > 4096) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
}

std::optional<Event> InputDecoder::decode(bool more_pending) {
  for (;;) {
    if (in_paste_) {
      auto ev = continue_paste();
      if (ev || in_paste_) return ev;
    }
    // Must come before parse, which would take the remaining parameter bytes for typed characters.
    if (skipping_csi_) skip_csi_rest();
    if (skipping_csi_ || pos_ >= buf_.size()) {
      compact();
      return std::nullopt;
    }
    const std::string_view rest = std::string_view(buf_).substr(pos_);
    Parsed p = parse(rest, more_pending);
    switch (p.outcome) {
      case Outcome::NeedMore:
        // pos_ stays put, so the sequence is parsed again from its first byte once more has
        // arrived.
        return std::nullopt;
      case Outcome::Skip:
        pos_ += p.length;
        continue;
      case Outcome::Event:
        pos_ += p.length;
        return std::move(p.event);
    }
  }
}

std::optional<Event> InputDecoder::continue_paste() {
  const std::string_view rest = std::string_view(buf_).substr(pos_);
  // Text beyond MAX_PASTE is dropped, yet the callers still step over it. paste_ never exceeds the
  // limit, so the subtraction cannot wrap.
  const auto take = [&](std::string_view text) {
    const std::size_t room = MAX_PASTE - paste_.size();
    paste_.append(text.substr(0, room));
  };
  if (const auto end = rest.find(PASTE_CLOSE); end != std::string_view::npos) {
    take(rest.substr(0, end));
    pos_ += end + PASTE_CLOSE.size();
    in_paste_ = false;
    Event ev = PasteEvent{std::move(paste_)};
    // A moved-from string has an unspecified value, so it is emptied explicitly.
    paste_.clear();
    return ev;
  }
  // Keep back a tail that may be the start of the closing marker.
  std::size_t keep = std::min(rest.size(), PASTE_CLOSE.size() - 1);
  while (keep > 0 && rest.substr(rest.size() - keep) != PASTE_CLOSE.substr(0, keep)) --keep;
  // When the unread bytes are "ab", Esc, "[2", keep falls from 5 to 3: "ab" is stored and the
  // other three wait for the next feed.
  take(rest.substr(0, rest.size() - keep));
  pos_ += rest.size() - keep;
  compact();
  return std::nullopt;
}

// Works across feeds: if the buffer ends before the sequence does, skipping_csi_ stays set and the
// next call carries on.
void InputDecoder::skip_csi_rest() {
  while (pos_ < buf_.size()) {
    const auto b = static_cast<unsigned char>(buf_[pos_]);
    // The same grammar as a whole sequence: parameters, then intermediates, then the final.
    if ((is_param(b) && !skip_in_intermediates_) || is_intermediate(b)) {
      skip_in_intermediates_ = skip_in_intermediates_ || is_intermediate(b);
      ++pos_;
      continue;
    }
    // The final byte belongs to the sequence and is consumed; any other byte, such as an Esc, is
    // left to start something new.
    if (is_final(b)) ++pos_;
    skipping_csi_ = false;
    return;
  }
}

InputDecoder::Parsed InputDecoder::parse(std::string_view s, bool more_pending) {
  if (s[0] != ESC) return parse_plain(s);
  // A lone Esc may be the key or the start of a sequence, and only the elapsed wait tells them
  // apart.
  if (s.size() == 1) {
    if (more_pending) return {};
    return {Outcome::Event, 1, KeyEvent::named(KeyCode::Esc)};
  }
  switch (s[1]) {
    case '[':
      return parse_csi(s, more_pending);
    case 'O':
      return parse_ss3(s, more_pending);
    case ESC:
      // Only the first Esc is consumed, as the second may itself introduce a sequence.
      return {Outcome::Event, 1, KeyEvent::named(KeyCode::Esc)};
    default:
      break;
  }
  // Esc before a key is that key with Alt.
  Parsed p = parse_plain(s.substr(1));
  if (p.outcome == Outcome::NeedMore) return p;
  // The byte after Esc is not valid UTF-8. Esc is delivered alone, and the next turn drops that
  // byte.
  if (p.outcome == Outcome::Skip) return {Outcome::Event, 1, KeyEvent::named(KeyCode::Esc)};
  // The get cannot throw, because every event parse_plain returns is a KeyEvent.
  std::get<KeyEvent>(p.event).mods |= MOD_ALT;
  p.length += 1;
  return p;
}

InputDecoder::Parsed InputDecoder::parse_plain(std::string_view s) {
  const auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x20 || b == 0x7F) {
    KeyEvent k;
    // Ctrl with H, I, J or M sends the same byte as Backspace, Tab or Enter, so those named keys
    // win over the letter.
    switch (b) {
      case 0x00:
        k = KeyEvent::character(' ', MOD_CONTROL);
        break;
      case 0x08:
      case 0x7F:
        k = KeyEvent::named(KeyCode::Backspace);
        break;
      case 0x09:
        k = KeyEvent::named(KeyCode::Tab);
        break;
      case 0x0A:
      case 0x0D:
        k = KeyEvent::named(KeyCode::Enter);
        break;
      case 0x1B:
        k = KeyEvent::named(KeyCode::Esc);
        break;
      case 0x1C:
      case 0x1D:
      case 0x1E:
      case 0x1F:
        // 0x1D is index 1 of the string, giving Ctrl with ']'.
        k = KeyEvent::character(U"\\]^_"[b - 0x1C], MOD_CONTROL);
        break;
      default:
        // What remains lies between 0x01 and 0x1A, so 0x01 becomes 'a' and 0x1A becomes 'z'.
        k = KeyEvent::character(U'a' + (b - 1), MOD_CONTROL);
        break;
    }
    return {Outcome::Event, 1, k};
  }
  if (b < 0x80) return {Outcome::Event, 1, KeyEvent::character(b)};
  const auto d = base::utf8::decode(s);
  switch (d.status) {
    case base::utf8::Status::Ok:
      return {Outcome::Event, d.length, KeyEvent::character(d.value)};
    case base::utf8::Status::Incomplete:
      return {};
    case base::utf8::Status::Invalid:
      break;
  }
  // Only one byte is dropped, so decoding resumes at the very next one.
  return {Outcome::Skip, 1, {}};
}

InputDecoder::Parsed InputDecoder::parse_csi(std::string_view s, bool more_pending) {
  if (s.size() == 2) {
    if (more_pending) return {};
    return {Outcome::Event, 2, KeyEvent::character('[', MOD_ALT)};
  }
  // The urxvt form also ends in M but has its parameters first, so an M directly after the bracket
  // is unambiguous.
  if (s[2] == 'M') {  // X10 mouse: three raw bytes, each offset by 32
    if (s.size() < 6) return {};
    const auto cb = static_cast<unsigned char>(s[3]);
    const auto cx = static_cast<unsigned char>(s[4]);
    const auto cy = static_cast<unsigned char>(s[5]);
    if (cb < 32 || cx < 32 || cy < 32) return {Outcome::Skip, 6, {}};
    // This form has no release marker of its own; mouse_event infers a release from low bits 3. A
    // raw 33 is position 1, thus column 0.
    if (auto m = mouse_event(cb - 32, cx - 32, cy - 32, false)) return {Outcome::Event, 6, *m};
    return {Outcome::Skip, 6, {}};
  }

  std::size_t i = 2;
  while (i < s.size() && is_param(static_cast<unsigned char>(s[i]))) ++i;
  const std::size_t params_end = i;
  while (i < s.size() && is_intermediate(static_cast<unsigned char>(s[i]))) ++i;
  // No final byte yet: up to MAX_CSI bytes are waited for, beyond that they are dropped and
  // skip_csi_rest takes over. It must know whether intermediates have begun, since a parameter
  // byte after one ends the sequence.
  if (i >= s.size()) {
    if (i <= MAX_CSI) return {};
    skipping_csi_ = true;
    skip_in_intermediates_ = params_end != i;
    return {Outcome::Skip, i, {}};
  }
  const auto fb = static_cast<unsigned char>(s[i]);
  // A byte that cannot be part of the sequence breaks it; what came before is dropped and
  // that byte is read afresh.
  if (!is_final(fb)) return {Outcome::Skip, i, {}};
  const std::size_t length = i + 1;
  const Parsed skip{Outcome::Skip, length, {}};
  if (params_end != i) return skip;  // no key uses intermediate bytes

  std::string_view ptext = s.substr(2, params_end - 2);
  const char final = static_cast<char>(fb);

  if (!ptext.empty() && ptext[0] == '<') {  // SGR mouse: CSI < b ; x ; y M (press) or m (release)
    if (final != 'M' && final != 'm') return skip;
    const Params p = parse_params(ptext.substr(1));
    if (!p.ok || p.count != 3) return skip;
    if (auto m = mouse_event(p.get(0, -1), p.get(1, 1), p.get(2, 1), final == 'm'))
      return {Outcome::Event, length, *m};
    return skip;
  }
  const Params p = parse_params(ptext);
  if (!p.ok) return skip;  // private markers and other forms no key uses

  // In "CSI 1;5:3 A" the second field gives Control and its sub-field a release, so the event is
  // Control+Up released.
  const std::uint8_t mods = modifiers_from(p.get(1, 1));
  const KeyKind kind = kind_from(p.get(1, 1, 1));
  auto key = [&](KeyEvent k) {
    k.kind = kind;
    return Parsed{Outcome::Event, length, k};
  };

  if (final == '~') {
    const int n = p.get(0, -1);
    if (n == 200) {
      in_paste_ = true;
      paste_.clear();
      // Skipping the opening marker moves pos_ past it, and the next turn of decode's loop goes on
      // with the pasted text.
      return skip;
    }
    if (p.count > 2) return skip;
    if (auto k = tilde_key(n, mods)) return key(*k);
    return skip;
  }
  // Must precede the check below, which rejects anything with more than two fields.
  if (final == 'M' && p.count == 3) {  // urxvt mouse: CSI b ; x ; y M with b offset by 32
    if (auto m = mouse_event(p.get(0, -1) - 32, p.get(1, 1), p.get(2, 1), false))
      return {Outcome::Event, length, *m};
    return skip;
  }
  if (p.count > 2) return skip;
  if (auto code = letter_key(final)) return key(KeyEvent::named(*code, mods));
  if (const int f = letter_function(final)) return key(function_key(f, mods));
  if (final == 'Z' && p.count == 0) return key(KeyEvent::named(KeyCode::BackTab, MOD_SHIFT));
  if (final == 'I' && p.count == 0) return {Outcome::Event, length, FocusEvent{true}};
  if (final == 'O' && p.count == 0) return {Outcome::Event, length, FocusEvent{false}};
  return skip;
}

InputDecoder::Parsed InputDecoder::parse_ss3(std::string_view s, bool more_pending) {
  if (s.size() == 2) {
    if (more_pending) return {};
    return {Outcome::Event, 2, KeyEvent::character('O', MOD_ALT)};
  }
  // Some terminals put a modifier digit between "O" and the key.
  std::size_t i = 2;
  int modifier = 0;
  // "O5P" after Esc gives modifier 5, so F1 with Control.
  for (; i < s.size() && i < 5 && s[i] >= '0' && s[i] <= '9'; ++i) modifier = modifier * 10 + (s[i] - '0');
  if (i >= s.size()) return {};  // at most three digits, so this waits for one more byte at most
  const auto fb = static_cast<unsigned char>(s[i]);
  if (!is_final(fb)) return {Outcome::Skip, i, {}};
  const std::size_t length = i + 1;
  const char final = static_cast<char>(fb);
  const std::uint8_t mods = modifiers_from(modifier);
  if (auto code = letter_key(final)) return {Outcome::Event, length, KeyEvent::named(*code, mods)};
  if (const int f = letter_function(final)) return {Outcome::Event, length, function_key(f, mods)};
  if (final == 'M') return {Outcome::Event, length, KeyEvent::named(KeyCode::Enter, mods)};  // keypad Enter
  return {Outcome::Skip, length, {}};
}

}  // namespace term
