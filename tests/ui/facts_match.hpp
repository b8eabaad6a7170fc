/*
 * Compares two SummaryFacts, first by their fields and then through the text lines rendered from
 * them, so that a mismatch names the field that caused it.
 */
#pragma once
// The program's summary figures against the reference's, field by field and as the box's lines
// show them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/summary.hpp"

namespace scanner::testing {

inline std::vector<std::string> summary_texts(const SummaryFacts& facts) {
  std::vector<std::string> texts;
  for (const term::Line& line : summary_lines(facts)) {
    std::string text;
    for (const auto& span : line) text += span.text;
    texts.push_back(text);
  }
  return texts;
}

inline void expect_same_facts(const SummaryFacts& got, const SummaryFacts& want) {
  EXPECT_EQ(got.connected, want.connected);
  EXPECT_EQ(got.active, want.active);
  EXPECT_EQ(got.up, want.up);
  EXPECT_EQ(got.down, want.down);
  EXPECT_EQ(got.hod_count, want.hod_count);
  EXPECT_EQ(got.leaders, want.leaders);
  EXPECT_EQ(got.hod, want.hod);
  // A size mismatch returns from this function here, before the loop could index past the shorter
  // list.
  ASSERT_EQ(got.sectors.size(), want.sectors.size());
  for (std::size_t i = 0; i < got.sectors.size(); ++i) {
    EXPECT_EQ(got.sectors[i].name, want.sectors[i].name);
    // Exact equality on purpose: an overflowed average is infinite, and infinity equals itself
    // where a tolerance would compute NaN.
    EXPECT_EQ(got.sectors[i].average, want.sectors[i].average);
  }
  EXPECT_EQ(summary_texts(got), summary_texts(want));
}

}  // namespace scanner::testing
