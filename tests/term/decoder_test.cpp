/*
 * Checks that the bytes a terminal sends become key, mouse, focus and paste events, however the
 * reads split them. One table of byte strings and expected events is run three ways: each string
 * at once, each one byte at a time, and all but a few joined in one stream. The other tests drive
 * the decoder's clock by hand: feed takes the time of a read and next the current time, which
 * decides whether an Esc still waits for more or is a key by itself. No test sleeps, as every time
 * is counted from T0.
 */
#include "term/decoder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <vector>

namespace term {

// Readable failure messages.
void PrintTo(const KeyEvent& v, std::ostream* os) {
  *os << "Key{code " << int(v.code) << ", ch " << unsigned(v.ch) << ", f " << int(v.f) << ", mods "
      << int(v.mods) << ", kind " << int(v.kind) << "}";
}
// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads must stay in term
// itself; in the unnamed namespace below they would not be found.
void PrintTo(const MouseEvent& v, std::ostream* os) {
  *os << "Mouse{kind " << int(v.kind) << ", button " << int(v.button) << ", " << v.column << "," << v.row
      << ", mods " << int(v.mods) << "}";
}
void PrintTo(const FocusEvent& v, std::ostream* os) {
  *os << "Focus{" << v.gained << "}";
}
void PrintTo(const PasteEvent& v, std::ostream* os) {
  *os << "Paste{" << v.text << "}";
}
void PrintTo(const ResizeEvent& v, std::ostream* os) {
  *os << "Resize{" << v.width << "x" << v.height << "}";
}

namespace {

KeyEvent ch(char32_t c, std::uint8_t mods = MOD_NONE) {
  return KeyEvent::character(c, mods);
}
KeyEvent key(KeyCode c, std::uint8_t mods = MOD_NONE) {
  return KeyEvent::named(c, mods);
}
KeyEvent fkey(int n, std::uint8_t mods = MOD_NONE) {
  KeyEvent k = KeyEvent::named(KeyCode::F, mods);
  k.f = static_cast<std::uint8_t>(n);
  return k;
}
KeyEvent kind(KeyEvent k, KeyKind kd) {
  k.kind = kd;
  return k;
}
// Column and row count from 0, while the reports in the table count from 1: 10;5 there is 9, 4
// here.
MouseEvent mouse(MouseKind k, MouseButton b, std::uint16_t col, std::uint16_t row,
                 std::uint8_t mods = MOD_NONE) {
  return MouseEvent{k, b, col, row, mods};
}

using std::chrono::milliseconds;
// Any time will do: the decoder only compares the times it is given.
const InputDecoder::Clock::time_point T0 = InputDecoder::Clock::time_point{} + std::chrono::hours(1);
constexpr auto WAIT = InputDecoder::SEQUENCE_WAIT;

// Everything the decoder yields from `d` at `now`.
std::vector<Event> drain(InputDecoder& d, InputDecoder::Clock::time_point now) {
  // Stops at the first empty answer, so an incomplete sequence stays in d and the caller can go on
  // feeding it.
  std::vector<Event> out;
  while (auto e = d.next(now)) out.push_back(*e);
  return out;
}

// Everything the decoder yields for `bytes` fed at once, with nothing more to come.
std::vector<Event> decode_whole(std::string_view bytes) {
  InputDecoder d;
  d.feed(bytes, T0);
  // Asking a full WAIT after the read settles a trailing Esc, Esc [ or Esc O as a key instead of
  // leaving it pending.
  return drain(d, T0 + WAIT);
}

// The same bytes arriving one at a time, each read followed by more.
std::vector<Event> decode_bytewise(std::string_view bytes) {
  InputDecoder d;
  std::vector<Event> out;
  for (char b : bytes) {
    // Every byte comes at T0 and next() gets no time, so a lone Esc stays pending here until the
    // next byte or the last drain.
    d.feed(std::string_view(&b, 1), T0);
    while (auto e = d.next()) out.push_back(*e);
  }
  for (auto& e : drain(d, T0 + WAIT)) out.push_back(e);
  return out;
}

// Modifiers are bits and combine with |. A CSI parameter carries them as 1 plus shift 1, alt 2 and
// control 4, so 5 is C and 8 is S | A | C.
constexpr auto C = MOD_CONTROL;
constexpr auto A = MOD_ALT;
constexpr auto S = MOD_SHIFT;
using MK = MouseKind;
using MB = MouseButton;

using namespace std::string_view_literals;

struct Case {
  // Must not be empty: AllCasesInOneStream looks at the last byte with back().
  std::string_view bytes;
  std::vector<Event> events;
};

const std::vector<Case>& cases() {
  // Bytes with a \x00 need the sv suffix, as a view made from a plain literal ends at the first
  // zero byte. A literal is split after \x1b when a hex digit follows, or the escape would swallow
  // that digit. In the X10 mouse form each value is one byte, 32 higher: * is 42, so 10 as sent
  // and column 9 counted from 0.
  static const std::vector<Case> all = {
      // characters and control keys
      {"q", {ch('q')}},
      {"Q1 /", {ch('Q'), ch('1'), ch(' '), ch('/')}},
      {"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", {ch(U'é'), ch(U'中'), ch(U'😀')}},
      {"\x03", {ch('c', C)}},
      {"\x01\x1a", {ch('a', C), ch('z', C)}},
      {"\x00\x1c\x1f"sv, {ch(' ', C), ch('\\', C), ch('_', C)}},
      {"\r\n\t", {key(KeyCode::Enter), key(KeyCode::Enter), key(KeyCode::Tab)}},
      {"\x7f\x08", {key(KeyCode::Backspace), key(KeyCode::Backspace)}},
      // Esc and Alt
      {"\x1b", {key(KeyCode::Esc)}},
      {"\x1b\x1b", {key(KeyCode::Esc), key(KeyCode::Esc)}},
      {"\x1b"
       "a",
       {ch('a', A)}},
      {"\x1b\xC3\xA9", {ch(U'é', A)}},
      {"\x1b\x03", {ch('c', C | A)}},
      {"\x1b\r", {key(KeyCode::Enter, A)}},
      {"\x1b[", {ch('[', A)}},
      {"\x1bO", {ch('O', A)}},
      // CSI and SS3 keys
      {"\x1b[A\x1b[B\x1b[C\x1b[D",
       {key(KeyCode::Up), key(KeyCode::Down), key(KeyCode::Right), key(KeyCode::Left)}},
      {"\x1bOA\x1bOH\x1bOF", {key(KeyCode::Up), key(KeyCode::Home), key(KeyCode::End)}},
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       {key(KeyCode::Home), key(KeyCode::End), key(KeyCode::Home), key(KeyCode::End), key(KeyCode::Home),
        key(KeyCode::End)}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {key(KeyCode::Insert), key(KeyCode::Delete), key(KeyCode::PageUp), key(KeyCode::PageDown)}},
      {"\x1b[1;5A\x1b[1;2B\x1b[1;3C\x1b[1;8D",
       {key(KeyCode::Up, C), key(KeyCode::Down, S), key(KeyCode::Right, A), key(KeyCode::Left, S | A | C)}},
      {"\x1b[5;5~\x1b[3;2~", {key(KeyCode::PageUp, C), key(KeyCode::Delete, S)}},
      {"\x1bOP\x1bOQ\x1bOR\x1bOS", {fkey(1), fkey(2), fkey(3), fkey(4)}},
      {"\x1b[1;5P\x1bO2S", {fkey(1, C), fkey(4, S)}},
      {"\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
       {fkey(1), fkey(5), fkey(6), fkey(10), fkey(11), fkey(12)}},
      {"\x1b[24;3~", {fkey(12, A)}},
      {"\x1b[Z", {key(KeyCode::BackTab, S)}},
      {"\x1bOM", {key(KeyCode::Enter)}},
      {"\x1b[1;5:3A\x1b[1;1:2B",
       {kind(key(KeyCode::Up, C), KeyKind::Release), kind(key(KeyCode::Down), KeyKind::Repeat)}},
      // mouse: SGR, X10, urxvt
      {"\x1b[<0;10;5M\x1b[<0;10;5m", {mouse(MK::Down, MB::Left, 9, 4), mouse(MK::Up, MB::Left, 9, 4)}},
      {"\x1b[<2;1;1M\x1b[<1;300;200M",
       {mouse(MK::Down, MB::Right, 0, 0), mouse(MK::Down, MB::Middle, 299, 199)}},
      {"\x1b[<32;3;4M\x1b[<35;3;4M", {mouse(MK::Drag, MB::Left, 2, 3), mouse(MK::Moved, MB::None, 2, 3)}},
      {"\x1b[<64;3;4M\x1b[<65;3;4M\x1b[<66;1;1M\x1b[<67;1;1M",
       {mouse(MK::ScrollUp, MB::None, 2, 3), mouse(MK::ScrollDown, MB::None, 2, 3),
        mouse(MK::ScrollLeft, MB::None, 0, 0), mouse(MK::ScrollRight, MB::None, 0, 0)}},
      {"\x1b[<20;3;4M\x1b[<8;3;4M",
       {mouse(MK::Down, MB::Left, 2, 3, C | S), mouse(MK::Down, MB::Left, 2, 3, A)}},
      {"\x1b[M !!\x1b[M#!!", {mouse(MK::Down, MB::Left, 0, 0), mouse(MK::Up, MB::None, 0, 0)}},
      {"\x1b[M`*+", {mouse(MK::ScrollUp, MB::None, 9, 10)}},
      {"\x1b[32;10;5M\x1b[35;10;5M", {mouse(MK::Down, MB::Left, 9, 4), mouse(MK::Up, MB::None, 9, 4)}},
      // focus and paste
      {"\x1b[I\x1b[O", {FocusEvent{true}, FocusEvent{false}}},
      {"\x1b[200~hello\x1b[A\r\x03world\x1b[201~x", {PasteEvent{"hello\x1b[A\r\x03world"}, ch('x')}},
      {"\x1b[200~\x1b[201~", {PasteEvent{""}}},
      {"\x1b[200~a\x1b[201b\x1b[201~", {PasteEvent{"a\x1b[201b"}}},
      // garbage is skipped whole, and what follows it still decodes
      {"\x1b[99~q", {ch('q')}},
      {"\x1b[?1;2cq", {ch('q')}},
      {"\x1b[1;2;3;4Aq", {ch('q')}},
      {"\x1b[1$Aq", {ch('q')}},
      {"\x1b[12\x03", {ch('c', C)}},
      {"\x1b[<0;1M\x1b[<0;1;99999Mq", {ch('q')}},
      {"\x1b[<128;1;1Mq", {ch('q')}},
      {"\x1b[M\x1f!!q", {ch('q')}},
      {"\x1bO~\x1bO5\x03", {ch('c', C)}},
      {"\x1bO201~x\x1bO2001A", {ch('x'), ch('1'), ch('A')}},
      {"\xFF\xFE\x80\xC0\xAFq", {ch('q')}},
      {"\xED\xA0\x80q", {ch('q')}},
      {"\xF4\x90\x80\x80q", {ch('q')}},
      {"\xE4\xB8q", {ch('q')}},
  };
  return all;
}

TEST(InputDecoder, BytesToEvents) {
  for (const auto& c : cases())
    EXPECT_EQ(decode_whole(c.bytes), c.events) << ::testing::PrintToString(c.bytes);
}

TEST(InputDecoder, SplitReadsDecodeTheSame) {
  for (const auto& c : cases())
    EXPECT_EQ(decode_bytewise(c.bytes), c.events) << ::testing::PrintToString(c.bytes);
}

TEST(InputDecoder, AllCasesInOneStream) {
  std::string stream;
  std::vector<Event> want;
  for (const auto& c : cases()) {
    // A lone Esc or Esc [ / Esc O at the end of a case only stands alone at the end of input.
    if (c.bytes.back() == '\x1b' || c.bytes == "\x1b[" || c.bytes == "\x1bO") continue;
    stream += c.bytes;
    want.insert(want.end(), c.events.begin(), c.events.end());
  }
  // Run together, the cases show that none leaves state behind that changes how the next one
  // decodes.
  EXPECT_EQ(decode_whole(stream), want);
  EXPECT_EQ(decode_bytewise(stream), want);
}

TEST(InputDecoder, EscWaitsForTheRestOfASequence) {
  InputDecoder d;
  d.feed("\x1b", T0);
  EXPECT_EQ(d.next(), std::nullopt);
  EXPECT_EQ(d.next(T0 + WAIT - milliseconds{1}), std::nullopt) << "within the wait";
  EXPECT_EQ(d.cut_short_at(), T0 + WAIT);
  EXPECT_TRUE(d.partial());
  // The rest comes 1 ms before the deadline, so the arrow key is whole even though next is asked 1
  // ms after it.
  d.feed("[B", T0 + WAIT - milliseconds{1});
  EXPECT_EQ(d.next(T0 + WAIT + milliseconds{1}), Event{key(KeyCode::Down)})
      << "the wait counts from the last read";
  EXPECT_EQ(d.cut_short_at(), std::nullopt);

  const auto t1 = T0 + milliseconds{500};
  d.feed("\x1b", t1);
  EXPECT_EQ(d.next(t1 + WAIT), Event{key(KeyCode::Esc)})
      << "nothing more within the wait: the Esc key itself";
  // The Esc key has been given out, so these bytes no longer belong to a sequence and come as two
  // plain characters.
  d.feed("[B", t1 + WAIT);
  EXPECT_EQ(d.next(), Event{ch('[')});
  EXPECT_EQ(d.next(), Event{ch('B')});
  EXPECT_FALSE(d.partial());

  const auto t2 = T0 + milliseconds{1000};
  d.feed("\x1b[1;", t2);
  EXPECT_EQ(d.next(t2 + 100 * WAIT), std::nullopt) << "a sequence under way is never cut short";
  d.feed("5C", t2 + 100 * WAIT);
  EXPECT_EQ(d.next(), Event{key(KeyCode::Right, C)});

  // The open paste takes what is fed as its text until the end marker, so this has to be the last
  // use of d.
  d.feed("\x1b[200~", t2);
  EXPECT_EQ(d.next(t2 + WAIT), std::nullopt);
  EXPECT_EQ(d.cut_short_at(), std::nullopt) << "an open paste has no time limit";
}

// A sequence split anywhere, its rest arriving just within the wait, is one event. When the
// rest comes only after the wait, a first part that is a key on its own (Esc; Esc with "["
// or "O", which is Alt with that key) has been taken as that key, and the rest as what it is
// alone; any other first part still waits, and the sequence is still one event.
TEST(InputDecoder, SequenceSplitAcrossReadsAtEveryPointAndGap) {
  const struct {
    std::string_view bytes;
    Event event;
  } table[] = {
      {"\x1b[<0;10;5M", mouse(MK::Down, MB::Left, 9, 4)},
      {"\x1b[M !!", mouse(MK::Down, MB::Left, 0, 0)},
      {"\x1b[1;5C", key(KeyCode::Right, C)},
      {"\x1b[A", key(KeyCode::Up)},
      {"\x1bOP", fkey(1)},
      {"\x1b"
       "x",
       ch('x', A)},
      {"\x1b[200~hi\x1b[201~", PasteEvent{"hi"}},
  };
  for (const auto& c : table) {
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      const auto first = c.bytes.substr(0, cut);
      const auto rest = c.bytes.substr(cut);
      const bool key_on_its_own = cut == 1 || (cut == 2 && (c.bytes[1] == '[' || c.bytes[1] == 'O'));
      // The gaps lie on both sides of the limit: WAIT - 1 ms still waits, and exactly WAIT is
      // already too late.
      for (const auto gap : {milliseconds{0}, WAIT - milliseconds{1}, WAIT}) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes) + " cut at " + std::to_string(cut) + ", gap " +
                     std::to_string(gap.count()) + " ms");
        InputDecoder d;
        d.feed(first, T0);
        // Draining before the rest is fed is what makes the gap count: a lone Esc is given out
        // here when the gap is WAIT. Fed first, the rest would complete the sequence.
        std::vector<Event> got = drain(d, T0 + gap);
        d.feed(rest, T0 + gap);
        for (auto& e : drain(d, T0 + gap + WAIT)) got.push_back(e);

        std::vector<Event> want{c.event};
        if (gap >= WAIT && key_on_its_own) {
          // Each part is then expected to decode as it would alone. For Esc [1;5C cut after one
          // byte that is the Esc key and then the characters [ 1 ; 5 C, six events instead of one.
          want = decode_whole(first);
          for (auto& e : decode_whole(rest)) want.push_back(e);
        }
        EXPECT_EQ(got, want);
      }
    }
  }
}

TEST(InputDecoder, OverlongSequencesAreSkippedWithoutBeingKept) {
  InputDecoder d;
  d.feed("\x1b[", T0);
  // This makes 20,000 bytes of parameters with the sequence still open, so there is nothing to
  // give out yet.
  for (int i = 0; i < 10000; ++i) d.feed("1;", T0);
  EXPECT_EQ(d.next(), std::nullopt);
  // The A ends the sequence and goes with it; q is the first byte outside it and must decode.
  d.feed("Aq", T0);
  EXPECT_EQ(d.next(T0 + WAIT), Event{ch('q')});
  EXPECT_EQ(d.next(T0 + WAIT), std::nullopt);
  EXPECT_FALSE(d.partial());
}

TEST(InputDecoder, PasteIsBoundedAndItsEndMayBeSplit) {
  InputDecoder d;
  d.feed("\x1b[200~", T0);
  const std::string chunk(64 * 1024, 'p');
  // The bound adds one chunk, so at least 64 KiB more than MAX_PASTE is sent and the limit is
  // passed whatever its value.
  for (std::size_t sent = 0; sent < InputDecoder::MAX_PASTE + chunk.size(); sent += chunk.size()) {
    d.feed(chunk, T0);
    EXPECT_EQ(d.next(), std::nullopt);
  }
  d.feed("\x1b[2", T0);
  EXPECT_EQ(d.next(), std::nullopt);
  d.feed("01~k", T0);
  const auto e = d.next();
  ASSERT_TRUE(e && std::holds_alternative<PasteEvent>(*e));
  // Exactly MAX_PASTE bytes are kept; the excess is dropped, and no byte of the split end marker
  // ends up in the text.
  EXPECT_EQ(std::get<PasteEvent>(*e).text, std::string(InputDecoder::MAX_PASTE, 'p'));
  EXPECT_EQ(d.next(), Event{ch('k')});
}

}  // namespace
}  // namespace term
