// scanner-sim's playback speed: a script's pauses shrink or stretch by --speed, the feed
// texts stay as written, and rounding to whole milliseconds does not drift over many pauses.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "sim/options.hpp"
#include "sim/playback.hpp"
#include "sim/script.hpp"

namespace {

using namespace std::chrono_literals;
using Kind = sim::Outgoing::Kind;

struct Played {
  std::vector<std::string> texts;
  std::vector<std::chrono::milliseconds> pauses;
};

Played play(const std::string& script_text, double speed) {
  auto parsed = sim::parse_script(script_text);
  EXPECT_TRUE(parsed.ok());
  auto options = std::make_shared<sim::Options>();
  options->speed = speed;
  sim::Playback playback(options, nullptr,
                         std::make_shared<const sim::Script>(parsed.ok() ? *parsed : sim::Script{}));
  Played played;
  for (;;) {
    const sim::Outgoing item = playback.next();
    if (item.kind == Kind::Stall) break;
    if (item.kind == Kind::Sleep) played.pauses.push_back(item.sleep);
    if (item.kind == Kind::Text) played.texts.push_back(item.payload);
  }
  return played;
}

std::string repeated_pauses(int count, int ms) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += "{\"n\":" + std::to_string(i) + "}\n#!sleep " + std::to_string(ms) + "\n";
  return text;
}

std::chrono::milliseconds total(const std::vector<std::chrono::milliseconds>& pauses) {
  std::chrono::milliseconds sum{0};
  for (auto p : pauses) sum += p;
  return sum;
}

TEST(SimSpeed, PausesScaleWithoutDriftAndTextsStayAsWritten) {
  struct Case {
    const char* name;
    int count, ms;
    double speed;
    std::chrono::milliseconds expected_total;
  };
  const Case cases[] = {
      {"unchanged at 1", 100, 3, 1.0, 300ms},
      // Truncating each 1.5 ms pause would give 100 ms, rounding each up 200 ms.
      {"twice as fast, odd pauses", 100, 3, 2.0, 150ms},
      {"half speed", 100, 3, 0.5, 600ms},
      {"a morning in seconds", 10, 60'000, 1000.0, 600ms},
      {"faster than a millisecond per pause", 1000, 1, 10.0, 100ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Played played = play(repeated_pauses(c.count, c.ms), c.speed);
    ASSERT_EQ(played.pauses.size(), static_cast<std::size_t>(c.count));
    EXPECT_EQ(total(played.pauses), c.expected_total);
    // No single pause strays from its share by more than the rounding.
    for (auto p : played.pauses) EXPECT_LE(std::abs(p.count() - c.ms / c.speed), 1.0);
    ASSERT_EQ(played.texts.size(), static_cast<std::size_t>(c.count));
    EXPECT_EQ(played.texts.front(), "{\"n\":0}");
    EXPECT_EQ(played.texts.back(), "{\"n\":" + std::to_string(c.count - 1) + "}");
  }
}

}  // namespace
