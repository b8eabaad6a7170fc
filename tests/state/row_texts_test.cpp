// The row's own text types: names held inline or on the heap, interned sector names, and the
// table that keys rows on their own symbol.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "state/inline_text.hpp"
#include "state/interned_text.hpp"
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

TEST(InternedText, EqualTextsShareOneCopy) {
  const InternedText a("Technology"), b(std::string("Technology")), c("Energy");
  EXPECT_EQ((*a).data(), (*b).data());
  EXPECT_NE((*a).data(), (*c).data());
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a == c);
  EXPECT_EQ(a, std::optional<std::string>("Technology"));
  EXPECT_EQ(InternedText(std::nullopt), std::optional<std::string>());
  EXPECT_FALSE(InternedText("") == std::optional<std::string>());  // empty is not absent
}

TEST(InternedText, OutlivesTheThreadThatMadeIt) {
  std::vector<InternedText> kept;
  std::thread([&kept] {
    for (int i = 0; i < 3; ++i) kept.emplace_back("Financial Services");
  }).join();
  for (const auto& t : kept) EXPECT_EQ(t, std::optional<std::string>("Financial Services"));
  EXPECT_EQ((*kept[0]).data(), (*kept[2]).data());
}

TEST(InternedText, ManyDistinctAndLongTextsStayCorrect) {
  // More distinct texts than the pool keeps, so texts are dropped from it and made afresh;
  // every text must still read back as it was given.
  std::vector<InternedText> texts;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 10000; ++i) texts.emplace_back("sector " + std::to_string(i));
  }
  texts.emplace_back(std::string(500, 'L'));
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(*texts[i], "sector " + std::to_string(i % 10000)) << i;
  EXPECT_EQ(texts[3], texts[10003]);
  EXPECT_EQ(*texts.back(), std::string(500, 'L'));

  texts.clear();  // nothing holds the old texts now: they go, and new ones are pooled again
  for (int i = 0; i < 5000; ++i) texts.emplace_back("again " + std::to_string(i % 50));
  EXPECT_EQ((*texts[7]).data(), (*texts[57]).data());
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
