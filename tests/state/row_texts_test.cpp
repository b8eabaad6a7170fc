// The row's own text type (names and sectors held inline or on the heap) and the table that
// keys rows on their own symbol.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "state/inline_text.hpp"
#include "state/row_table.hpp"

// Rows are written with designated initializers naming only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace scanner {
namespace {

TEST(InlineText, KeepsEveryTextThroughCopyMoveAndAssignment) {
  const std::size_t cap = InlineText::INLINE_CAPACITY;
  const std::vector<std::optional<std::string>> cases = {
      std::nullopt,
      std::string(),
      std::string("a"),
      std::string(cap, 'x'),      // the longest held inline
      std::string(cap + 1, 'y'),  // the shortest on the heap
      std::string("nul\0inside", 10),
      std::string(1000, 'z'),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text ? std::to_string(text->size()) + " bytes" : "absent");
    const InlineText t(text);
    ASSERT_EQ(t, text);
    EXPECT_EQ(t.has_value(), text.has_value());

    InlineText copy = t;
    EXPECT_EQ(copy, text);
    InlineText moved = std::move(copy);
    EXPECT_EQ(moved, text);
    EXPECT_FALSE(copy.has_value());  // NOLINT(bugprone-use-after-move): a moved-from text is absent

    // Assigning a part of its own text, inline or on the heap.
    if (text && !text->empty()) {
      InlineText tail = t;
      tail.assign((*tail).substr(1));
      EXPECT_EQ(tail, std::optional<std::string>(text->substr(1)));
    }

    // Assigning over an inline text and over a heap text, and onto itself.
    for (InlineText target : {InlineText("short"), InlineText(std::string(200, 'h'))}) {
      target = t;
      EXPECT_EQ(target, text);
      const InlineText& alias = target;
      target = alias;
      EXPECT_EQ(target, text);
    }
  }
}

TEST(RowTable, KeysEachRowOnItsOwnSymbol) {
  RowTable rows;
  rows.insert_or_assign(SymbolRow{.sym = "AAPL", .name = "Apple", .last = 1});
  rows.insert_or_assign(SymbolRow{.sym = "MSFT", .last = 2});
  rows.insert_or_assign(SymbolRow{.sym = "AAPL", .last = 3});  // replaces the whole row

  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.at("AAPL").last, 3);
  EXPECT_FALSE(rows.at("AAPL").name.has_value());
  EXPECT_THROW(rows.at("GOOG"), std::out_of_range);
  EXPECT_EQ(rows.find("GOOG"), rows.end());
  for (const auto& [sym, row] : rows) EXPECT_EQ(&sym, &row.sym);  // no second copy of the key
}

}  // namespace
}  // namespace scanner
