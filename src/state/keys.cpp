/*
 * Turns one key event into changes of the App's search, scroll and tab fields, and tells the
 * caller whether to quit. Whether a search is being typed decides which of two handlers gets the
 * key, so a letter is either query text or a command. Only the command side can ask to quit.
 * Downward moves stop at the last page, upward ones at zero.
 */
#include "state/keys.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "base/utf8.hpp"
#include "state/tabs.hpp"

namespace scanner {

namespace {

using term::KeyCode;
using term::KeyEvent;

std::size_t saturating_add(std::size_t a, std::size_t b) {
  // Compares against the room left above a, since a + b itself could wrap round to a small scroll.
  return b > std::numeric_limits<std::size_t>::max() - a ? std::numeric_limits<std::size_t>::max() : a + b;
}
std::size_t saturating_sub(std::size_t a, std::size_t b) {
  return a > b ? a - b : 0;
}

// Lowest scroll at which the last page starts; the rows are counted at the moment of the key.
std::size_t bottom_limit(const App& app, std::size_t visible_rows) {
  // 50 rows with 20 visible give 30; 10 rows give 0, so a list that fits does not scroll down.
  return saturating_sub(app.total_rows(), visible_rows);
}

void clear_search(App& app) {
  app.search_active = false;
  app.search_query.clear();
  app.scroll = 0;
}

bool handle_search_key(const KeyEvent& key, App& app) {
  switch (key.code) {
    case KeyCode::Backspace:
      base::utf8::pop_back(app.search_query);
      app.scroll = 0;
      break;
    case KeyCode::Enter:
      // The query stays when typing ends; Esc, here or in normal mode, is what empties it.
      app.search_active = false;
      break;
    case KeyCode::Esc:
      clear_search(app);
      break;
    case KeyCode::Char:
      // A code point that is no Unicode scalar value is no character to type.
      if (base::utf8::is_scalar_value(key.ch)) {
        base::utf8::append(app.search_query, key.ch);
        app.scroll = 0;
      }
      break;
    default:
      break;
  }
  return false;
}

bool handle_normal_char(const KeyEvent& key, App& app, std::size_t visible_rows) {
  switch (key.ch) {
    case U'k':
      app.scroll = saturating_sub(app.scroll, 1);
      return false;
    case U'j':
      app.scroll = std::min(saturating_add(app.scroll, 1), bottom_limit(app, visible_rows));
      return false;
    case U'/':
      app.search_active = true;
      app.search_query.clear();
      app.scroll = 0;
      return false;
    case U'q':
      return true;
    case U'c':
      // A plain c does nothing; only with Control does it quit.
      return key.has(term::MOD_CONTROL);
    default:
      // The digits from 1 select TABS in order, then the after-hours list.
      if (key.ch >= U'1' && key.ch <= U'1' + AH_TAB) {
        // Tabs count from zero, so '1' gives 0.
        app.active_tab = key.ch - U'1';
        app.scroll = 0;
      }
      return false;
  }
}

bool handle_normal_key(const KeyEvent& key, App& app, std::size_t visible_rows) {
  switch (key.code) {
    case KeyCode::Char:
      return handle_normal_char(key, app, visible_rows);
    case KeyCode::Up:
      app.scroll = saturating_sub(app.scroll, 1);
      break;
    case KeyCode::Down:
      app.scroll = std::min(saturating_add(app.scroll, 1), bottom_limit(app, visible_rows));
      break;
    case KeyCode::PageUp:
      app.scroll = saturating_sub(app.scroll, visible_rows);
      break;
    case KeyCode::PageDown:
      // If the list has shrunk, this also pulls the scroll back: at 45 with 30 rows and 20
      // visible, it becomes 10.
      app.scroll = std::min(saturating_add(app.scroll, visible_rows), bottom_limit(app, visible_rows));
      break;
    case KeyCode::Esc:
      clear_search(app);
      break;
    default:
      break;
  }
  return false;
}

}  // namespace

bool handle_key(const term::KeyEvent& key, App& app, std::size_t visible_rows) {
  // Counts every key, even one that changes nothing else.
  ++app.changes;
  return app.search_active ? handle_search_key(key, app) : handle_normal_key(key, app, visible_rows);
}

}  // namespace scanner
