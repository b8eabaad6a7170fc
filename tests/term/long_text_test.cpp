// Drawing a text costs what can show of it: the rest of a long text is never read, and cutting
// a text to its reachable part before drawing it changes no cell.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "term/buffer.hpp"
#include "term/widgets.hpp"

namespace term {
namespace {

// A text of `size` bytes of which only the first page can be read: reading any further
// faults, so a drawing that walks the whole text crashes the test.
class GuardedText {
 public:
  GuardedText(std::size_t size, std::string_view head, std::string_view fill = "A") : size_(size) {
    page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    base_ = ::mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base_ == MAP_FAILED) throw std::runtime_error("mmap");
    ::mprotect(base_, page_, PROT_READ | PROT_WRITE);
    char* p = static_cast<char*>(base_);
    std::memcpy(p, head.data(), head.size());
    // The rest of the page repeats `fill`; any bytes after the last whole copy stay 0.
    for (std::size_t i = head.size(); i + fill.size() <= page_; i += fill.size())
      std::memcpy(p + i, fill.data(), fill.size());
  }
  ~GuardedText() { ::munmap(base_, size_); }
  std::string_view text() const { return {static_cast<const char*>(base_), size_}; }

 private:
  std::size_t size_;
  std::size_t page_ = 0;
  void* base_ = nullptr;
};

std::vector<std::string> rows_of(const Buffer& b) {
  std::vector<std::string> out;
  for (std::uint16_t y = 0; y < b.area().height; ++y) out.push_back(b.row_text(y));
  return out;
}

TEST(LongText, DrawingReadsOnlyWhatCanShow) {
  constexpr std::size_t SIZE = std::size_t{20} << 20;
  struct Case {
    std::string_view head;
    std::string_view fill;
    std::string row;             // the first 7 columns as drawn
    std::string_view reachable;  // reachable_part(text, 7)
  };
  // Plain letters, wide characters, and zero-width marks joining the last cell that fits.
  std::vector<Case> cases = {
      {"ABCDEFGH", "A", "ABCDEFG", "ABCDEFGH"},
      {"\xE4\xB8\xAD\xE6\x96\x87XY", "A", "\xE4\xB8\xAD\xE6\x96\x87XYA", "\xE4\xB8\xAD\xE6\x96\x87XYAA"},
      {"ABCDEFG\xCC\x81\xCC\x81", "A", "ABCDEFG\xCC\x81\xCC\x81",
       "ABCDEFG\xCC\x81\xCC\x81"
       "A"},
  };
  // A flood of combining marks after the last column, to the end of the readable page:
  // fourteen of them fill the last cell, and nothing after them may be read.
  std::string marks;
  for (int i = 0; i < 14; ++i) marks += "\xCC\x81";
  const std::string flood_row = "ABCDE\xE4\xB8\xAD" + marks;
  cases.push_back({"ABCDE\xE4\xB8\xAD", "\xCC\x81", flood_row, flood_row});
  for (const auto& c : cases) {
    const GuardedText guarded(SIZE, c.head, c.fill);
    const std::string_view text = guarded.text();
    Buffer b(Rect{0, 0, 7, 1});
    EXPECT_EQ(b.set_string(0, 0, text, {}, 7), 7u) << c.head;
    EXPECT_EQ(b.row_text(0), c.row);
    EXPECT_EQ(reachable_part(text, 7), c.reachable);
    // What a paragraph asks of a span after writing it: was it cut?
    Buffer w(Rect{0, 0, 9, 1});
    const auto written = w.write_text(2, 0, text, {}, 7);
    EXPECT_EQ(written.columns, 7u);
    EXPECT_FALSE(written.whole);
  }
}

// Random texts full of wide, zero-width, control and broken characters: the reachable part
// draws the very cells the whole text draws, in a cell and as a span followed by another.
TEST(LongText, ReachablePartDrawsLikeTheWholeText) {
  std::vector<std::string> pieces = {"a",
                                     "Z",
                                     " ",
                                     "\xE4\xB8\xAD" /* wide */,
                                     "\xCC\x81" /* combining */,
                                     "\xE2\x83\x90" /* 3-byte mark */,
                                     "\x01",
                                     "\xFF",
                                     "\xF0\x9F\x98\x80" /* emoji */,
                                     "\xC2\xAD" /* soft hyphen */};
  // Runs long enough to fill a cell's zero-width room.
  std::string run2;
  std::string run3;
  for (int i = 0; i < 8; ++i) run2 += "\xCC\x81", run3 += "\xE2\x83\x90";
  pieces.push_back(run2);
  pieces.push_back(run3);
  std::mt19937 rng(20);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
    const auto columns = static_cast<std::uint16_t>(rng() % 14);
    const std::string part(reachable_part(text, columns));
    ASSERT_EQ(text.compare(0, part.size(), part), 0);

    Buffer whole(Rect{0, 0, 16, 2});
    Buffer cut(Rect{0, 0, 16, 2});
    EXPECT_EQ(whole.set_string(1, 0, text, fg(color::GREEN), columns),
              cut.set_string(1, 0, part, fg(color::GREEN), columns));
    for (std::uint16_t room = 0; room <= columns; ++room) {
      // "|" takes the first column, so the text has `room` columns at most.
      const Rect line{0, 1, static_cast<std::uint16_t>(room + 1), 1};
      draw_paragraph(whole, line, {{{"|", {}}, {text, {}}, {"#", {}}}});
      draw_paragraph(cut, line, {{{"|", {}}, {part, {}}, {"#", {}}}});
      ASSERT_EQ(rows_of(whole), rows_of(cut))
          << "columns " << columns << " room " << room << " text " << ::testing::PrintToString(text);
    }
    for (std::uint16_t y = 0; y < 2; ++y)
      for (std::uint16_t x = 0; x < 16; ++x) ASSERT_EQ(whole.at(x, y), cut.at(x, y));
  }
}

}  // namespace
}  // namespace term
