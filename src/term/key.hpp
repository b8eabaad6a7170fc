#pragma once
// Input events as the decoder delivers them: keys, mouse, focus, paste and resize.

#include <cstdint>
#include <string>
#include <variant>

namespace term {

enum class KeyCode : std::uint8_t {
  Char,  // a character key; the character is in KeyEvent::ch
  Backspace,
  Enter,
  Tab,
  BackTab,
  Esc,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  Insert,
  Delete,
  F,  // a function key; its number (1 to 12) is in KeyEvent::f
};

// Bit set of modifier keys.
enum Modifier : std::uint8_t {
  MOD_NONE = 0,
  MOD_SHIFT = 1,
  MOD_ALT = 2,
  MOD_CONTROL = 4,
  MOD_SUPER = 8,
};

enum class KeyKind : std::uint8_t { Press, Repeat, Release };

struct KeyEvent {
  KeyCode code = KeyCode::Char;
  char32_t ch = 0;     // for KeyCode::Char: the Unicode scalar value
  std::uint8_t f = 0;  // for KeyCode::F: 1 to 12
  std::uint8_t mods = MOD_NONE;
  KeyKind kind = KeyKind::Press;

  bool has(Modifier m) const { return (mods & m) != 0; }
  bool operator==(const KeyEvent&) const = default;

  static KeyEvent character(char32_t c, std::uint8_t mods = MOD_NONE) {
    return KeyEvent{KeyCode::Char, c, 0, mods, KeyKind::Press};
  }
  static KeyEvent named(KeyCode code, std::uint8_t mods = MOD_NONE) {
    return KeyEvent{code, 0, 0, mods, KeyKind::Press};
  }
};

enum class MouseKind : std::uint8_t { Down, Up, Drag, Moved, ScrollUp, ScrollDown, ScrollLeft, ScrollRight };
enum class MouseButton : std::uint8_t { Left, Middle, Right, None };

struct MouseEvent {
  MouseKind kind = MouseKind::Moved;
  MouseButton button = MouseButton::None;
  std::uint16_t column = 0;  // 0-based
  std::uint16_t row = 0;     // 0-based
  std::uint8_t mods = MOD_NONE;
  bool operator==(const MouseEvent&) const = default;
};

struct FocusEvent {
  bool gained = true;
  bool operator==(const FocusEvent&) const = default;
};

struct PasteEvent {
  std::string text;
  bool operator==(const PasteEvent&) const = default;
};

struct ResizeEvent {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  bool operator==(const ResizeEvent&) const = default;
};

using Event = std::variant<KeyEvent, MouseEvent, FocusEvent, PasteEvent, ResizeEvent>;

}  // namespace term
