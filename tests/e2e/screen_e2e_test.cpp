// The real client in tmux against scanner-sim: the exact screen, tabs, scrolling, search
// and resize.

#include <gtest/gtest.h>

#include "harness.hpp"
#include "scripts.hpp"

namespace e2e {
namespace {

std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Columns a text takes: every character on this screen is one column wide.
std::size_t columns(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::string boxed(const std::string& text) {
  return "│" + text + std::string(118 - columns(text), ' ') + "│";
}

std::string right(const std::string& text, std::size_t width) {
  return std::string(width - columns(text), ' ') + text;
}

// The first `width` columns of a text.
std::string cut(const std::string& text, std::size_t width) {
  std::size_t n = 0, i = 0;
  for (; i < text.size(); ++i) {
    const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts && n++ == width) break;
  }
  return text.substr(0, i);
}

const std::string TAB_LINE =
    "[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]";
const std::string MAIN_HEADER =
    " Sym     Last     Chg%     Vol      RVol    Gap%     HOD      HOD#    $Vol     VPM   ";

std::string footer(const std::string& position) {
  return "1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  " + position;
}

// The whole 120 x 40 screen: the summary's four lines, the tab line, the header, the table
// lines and the footer's position.
Screen whole_screen(const std::vector<std::string>& summary, const std::vector<std::string>& table,
                    const std::string& position) {
  Screen s = {"┌ glintmoss Scanner " + repeat("─", 99) + "┐"};
  for (const auto& line : summary) s.push_back(boxed(line));
  s.push_back("└" + repeat("─", 97) + " v0.9.187 (539a1599) ┘");
  s.push_back("┌" + repeat("─", 118) + "┐");
  s.push_back(boxed(TAB_LINE));
  s.push_back(boxed(""));
  s.push_back(boxed(MAIN_HEADER));
  for (const auto& line : table) s.push_back(boxed(line));
  while (s.size() < 38) s.push_back(boxed(""));
  s.push_back(boxed(footer(position)));
  s.push_back("└" + repeat("─", 118) + "┘");
  // tmux drops trailing blanks; so does the expectation.
  for (auto& line : s) line = line.substr(0, line.find_last_not_of(' ') + 1);
  return s;
}

// The first symbol of each table line, top to bottom, until the first empty line.
std::vector<std::string> table_symbols(const Screen& s) {
  std::vector<std::string> syms;
  const std::string side = "│ ";  // a table line: the border, one space, the symbol
  for (std::size_t y = 10; y < s.size(); ++y) {
    const std::string& line = s[y];
    if (line.compare(0, side.size(), side) != 0 || line.size() <= side.size() || line[side.size()] == ' ')
      break;
    syms.push_back(line.substr(side.size(), line.find(' ', side.size()) - side.size()));
  }
  return syms;
}

bool connected_with_rows(const Screen& s) {
  return contains(s, "● Connected  │  5 symbols");
}

class ClientOnSnapshot : public ::testing::Test {
 protected:
  Sim sim_{SNAPSHOT + "\n" + AFTERHOURS + "\n"};
  Tmux tmux_{client_command(sim_.url())};

  void SetUp() override {
    auto [screen, ok] = tmux_.wait_for(connected_with_rows);
    ASSERT_TRUE(ok) << joined(screen);
  }
};

TEST_F(ClientOnSnapshot, ExactScreen) {
  const Screen want = whole_screen(
      {
          "● Connected  │  5 symbols  │  ▲ 2  ▼ 1  ─ 2",
          "Sectors:  Healthcare +12.5%  ·  Consumer Cyc -2.4%  ·  Technology +1.6%",
          "$ Leaders:  XOM $1600.0M  ·  TSLA $930.0M  ·  NVDA $420.0M",
          "HOD Breaks:  3 symbols  ·  Top: NVDA 9x  ABCD 7x  AAPL 2x",
      },
      {
          " NVDA     812.40    +3.2%    52.0M    2.1x    +1.5%   815.00       9  $420.0M    120K",
          " TSLA     245.10    -2.4%    38.0M    1.4x    -1.1%   252.30       0  $930.0M     95K",
          " AAPL     187.50    +0.0%    21.0M       -    +0.2%   189.00       2  $390.0M     40K",
          " XOM      104.20        -    15.5M    0.9x    -0.3%   105.00       0  $1600.0    500K",
          " ABCD     0.8500   +12.5%      900    5.0x        -   0.9000       7     $765      15",
      },
      "1/5");
  auto [screen, ok] = tmux_.wait_for([&](const Screen& s) { return s == want; });
  EXPECT_TRUE(ok);
  EXPECT_EQ(screen, want);
  EXPECT_EQ(tmux_.format("#{alternate_on} #{mouse_any_flag} #{mouse_sgr_flag} #{cursor_flag}"), "1 1 1 0");
}

TEST_F(ClientOnSnapshot, DigitsSwitchTabs) {
  struct Case {
    std::string key;
    std::vector<std::string> syms;
    std::string header_start;
  };
  const std::string main_header = "│ Sym     Last     Chg%     Vol      RVol";
  const std::vector<Case> cases = {
      {"2", {"ABCD", "NVDA"}, main_header},
      {"3", {"TSLA"}, main_header},
      {"4", {"NVDA", "TSLA", "XOM", "AAPL", "ABCD"}, main_header},
      {"5", {"ABCD", "NVDA", "TSLA", "AAPL", "XOM"}, main_header},
      {"6", {"NVDA", "ABCD", "AAPL"}, main_header},
      {"7", {"XOM", "NVDA", "TSLA", "AAPL", "ABCD"}, main_header},
      {"8", {"AAPL", "ABCD", "NVDA", "TSLA", "XOM"}, main_header},
      {"9", {"AMD", "INTC"}, "│ Sym     Last     Chg%     Prev     Vol      $Vol"},
      {"1", {"NVDA", "TSLA", "AAPL", "XOM", "ABCD"}, main_header},
  };
  for (const auto& c : cases) {
    tmux_.send(c.key, true);
    auto [screen, ok] = tmux_.wait_for([&](const Screen& s) {
      return s.size() > 10 && s[9].rfind(c.header_start, 0) == 0 && table_symbols(s) == c.syms;
    });
    EXPECT_TRUE(ok) << "key " << c.key << "\n" << joined(screen);
  }
  tmux_.send("9", true);
  auto [screen, ok] = tmux_.wait_for([](const Screen& s) {
    return s.size() > 11 &&
           s[10] == "│ AMD      150.25    +3.6%   145.00     1.2M  $180.3M" + std::string(66, ' ') + "│";
  });
  EXPECT_TRUE(ok) << joined(screen);
}

TEST_F(ClientOnSnapshot, SearchNarrowsKeepsAndClears) {
  tmux_.send("/", true);
  tmux_.send("in", true);
  auto [screen, ok] = tmux_.wait_for([](const Screen& s) {
    return contains(s, "[9:AH]  Search: in_") &&
           table_symbols(s) == std::vector<std::string>{"TSLA", "AAPL"} && contains(s, "q:quit  1/2");
  });
  EXPECT_TRUE(ok) << joined(screen);

  // Typed digits go into the query, not to the tabs; Backspace takes them out again.
  tmux_.send("3", true);
  std::tie(screen, ok) =
      tmux_.wait_for([](const Screen& s) { return contains(s, "Search: in3_") && contains(s, "0/0"); });
  EXPECT_TRUE(ok) << joined(screen);
  tmux_.send("BSpace");

  tmux_.send("Enter");
  std::tie(screen, ok) = tmux_.wait_for([](const Screen& s) {
    return contains(s, "[9:AH]  Filter: in") && !contains(s, "Search:") &&
           table_symbols(s) == std::vector<std::string>{"TSLA", "AAPL"};
  });
  EXPECT_TRUE(ok) << joined(screen);

  tmux_.send("Escape");
  std::tie(screen, ok) = tmux_.wait_for([](const Screen& s) {
    return !contains(s, "Filter:") && table_symbols(s).size() == 5 && contains(s, "q:quit  1/5");
  });
  EXPECT_TRUE(ok) << joined(screen);
}

TEST_F(ClientOnSnapshot, ResizeRedrawsAtTheNewSize) {
  tmux_.resize(90, 16);
  auto [screen, ok] = tmux_.wait_for([](const Screen& s) {
    // 16 lines: table lines 9 to 13 (header and four rows), footer on 14, border on 15.
    return s.size() == 16 && s[15] == "└" + repeat("─", 88) + "┘" && table_symbols(s).size() == 4 &&
           contains(s, "q:quit  1/5");
  });
  EXPECT_TRUE(ok) << joined(screen);
}

// Symbols with U+0378 (unassigned), U+FFFE (a noncharacter) and U+1FAE8 (an emoji newer than
// glibc 2.36's tables, which tmux measures with) on the shaded lines, and a dollar-volume
// leader long enough to run into the summary's border. Every column starts where it should and
// both boxes keep their borders, on the first screen and after every line of the table changed.
// The two code points that stand for no character show as U+FFFD. The emoji shows as itself on
// a terminal that knows it; one that does not leaves its two cells blank, never the text that
// stood there before.
TEST(ClientUnsureWidths, ColumnsAndBordersStayInPlace) {
  Sim sim(UNSURE_WIDTHS + "\n");
  Tmux tmux(client_command(sim.url()));
  const std::string e = "@@";  // the emoji's two columns
  const std::string leaders =
      "$ Leaders:  E" + e + " $900.0M  ·  X�Y $800.0M  ·  L" + e + "��" + std::string(80, 'M') + " $700.0M";
  const std::vector<std::string> summary = {
      "● Connected  │  7 symbols  │  ▲ 6  ▼ 1  ─ 0",
      "Sectors:  Tech� +6.0%",
      cut(leaders, 118),
      "HOD Breaks:  3 symbols  ·  Top: �Q 9x  E" + e + " 7x  X�Y 5x",
  };
  auto line = [](const std::string& sym, const std::string& chg, const std::string& vol,
                 const std::string& hodc, const std::string& dvol) {
    return sym + " " + right("10.00", 8) + " " + right(chg, 8) + " " + right(vol, 8) + " " + right("-", 7) +
           " " + right("-", 8) + " " + right("10.00", 8) + " " + right(hodc, 7) + " " + right(dvol, 8) + " " +
           right("1K", 7);
  };
  const std::vector<std::string> rows = {
      line(" AAA   ", "-1.0%", "7.0M", "0", "$1.0M"),
      line(" X�Y   ", "+6.0%", "6.0M", "5", "$800.0M"),
      line(" BBB   ", "+5.0%", "5.0M", "0", "$1.0M"),
      line(" �Q    ", "+4.0%", "4.0M", "9", "$1.0M"),
      line(" CCC   ", "+3.0%", "3.0M", "0", "$1.0M"),
      line(" E" + e + "   ", "+2.0%", "2.0M", "7", "$900.0M"),
      line(" L" + e + "��M", "+1.0%", "1.0M", "0", "$700.0M"),
  };
  const Screen volume = whole_screen(summary, rows, "1/7");
  const Screen gainers = whole_screen(summary, std::vector<std::string>(rows.begin() + 1, rows.end()), "1/6");

  // The screen `want` shows with the emoji drawn as `emoji`.
  auto with_emoji = [&](Screen want, const std::string& emoji) {
    for (auto& l : want)
      for (std::size_t at; (at = l.find(e)) != std::string::npos;) l.replace(at, e.size(), emoji);
    return want;
  };
  auto shows = [&](const Screen& want) {
    return
        [&, want](const Screen& s) { return s == with_emoji(want, "  ") || s == with_emoji(want, "🫨"); };
  };
  auto [screen, ok] = tmux.wait_for(shows(volume), std::chrono::seconds(20));
  EXPECT_TRUE(ok) << "expected:\n" << joined(with_emoji(volume, "  ")) << "shown:\n" << joined(screen);

  tmux.send("2", true);
  std::tie(screen, ok) = tmux.wait_for(shows(gainers), std::chrono::seconds(20));
  EXPECT_TRUE(ok) << "expected:\n" << joined(with_emoji(gainers, "  ")) << "shown:\n" << joined(screen);

  // A new size clears the screen and draws it whole: the lines' runs then take in the borders.
  tmux.resize(120, 39);
  std::tie(screen, ok) = tmux.wait_for(
      [](const Screen& s) { return s.size() == 39 && s.back() == "└" + repeat("─", 118) + "┘"; },
      std::chrono::seconds(20));
  ASSERT_TRUE(ok) << joined(screen);
  tmux.resize(120, 40);
  std::tie(screen, ok) = tmux.wait_for(shows(gainers), std::chrono::seconds(20));
  EXPECT_TRUE(ok) << "expected:\n" << joined(with_emoji(gainers, "  ")) << "shown:\n" << joined(screen);
}

// Forty rows on a 40-line screen: 29 table lines, so the bottom limit is 40 - 29 = 11.
TEST(ClientScrolling, DownAndPageDownClampAtTheBottomLimit) {
  std::string rows;
  for (int i = 0; i < 40; ++i) {
    char sym[8];
    std::snprintf(sym, sizeof sym, "S%02d", i);
    if (i) rows += ",";
    rows += R"({"sym":")" + std::string(sym) + R"(","last":10,"vol":)" + std::to_string(100000 - i) +
            R"(,"hod":10,"hodc":0,"dvol":1,"tc":1,"vpm":1})";
  }
  Sim sim(R"({"type":"snapshot","symbols":[)" + rows + "]}\n");
  Tmux tmux(client_command(sim.url()));
  auto first_and_position = [&](const std::string& first, const std::string& position) {
    return tmux.wait_for([&](const Screen& s) {
      const auto syms = table_symbols(s);
      return !syms.empty() && syms.front() == first && contains(s, "q:quit  " + position);
    });
  };
  auto [screen, ok] = first_and_position("S00", "1/40");
  ASSERT_TRUE(ok) << joined(screen);
  EXPECT_EQ(table_symbols(screen).size(), 28u);  // the header takes one of the 29 lines

  struct Step {
    std::string key;
    std::string first;
    std::string position;
  };
  for (const Step& step : std::vector<Step>{{"PageDown", "S11", "12/40"},
                                            {"PageDown", "S11", "12/40"},
                                            {"Down", "S11", "12/40"},
                                            {"j", "S11", "12/40"},
                                            {"Up", "S10", "11/40"},
                                            {"PageUp", "S00", "1/40"},
                                            {"k", "S00", "1/40"},
                                            {"Down", "S01", "2/40"},
                                            {"j", "S02", "3/40"}}) {
    tmux.send(step.key, step.key.size() == 1);
    std::tie(screen, ok) = first_and_position(step.first, step.position);
    EXPECT_TRUE(ok) << step.key << " -> " << step.position << "\n" << joined(screen);
  }
}

}  // namespace
}  // namespace e2e
