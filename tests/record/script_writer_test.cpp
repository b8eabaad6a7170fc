// What the recorder writes, read back by scanner-sim's own script parser: every text comes
// back byte for byte, and the pauses add up to the time the texts took to arrive.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "sim/script.hpp"
#include "record/script_writer.hpp"

namespace {

using namespace std::chrono_literals;
using scanner::record::ScriptWriter;
using Kind = sim::Outgoing::Kind;

struct Arrival {
  std::string text;
  std::chrono::microseconds at;  // since the first
};

sim::Script write_and_parse(const std::vector<Arrival>& arrivals, std::string* written = nullptr) {
  std::ostringstream out;
  ScriptWriter writer(out);
  const auto start = ScriptWriter::Clock::time_point{} + 1h;
  for (const auto& a : arrivals) writer.write(a.text, start + a.at);
  if (written) *written = out.str();
  auto parsed = sim::parse_script(out.str());
  if (!parsed) {
    ADD_FAILURE() << parsed.error().detailed() << "\n" << out.str();
    return {};
  }
  return *parsed;
}

TEST(ScriptWriter, EveryTextPlaysBackUnchanged) {
  // Texts a line cannot carry as they are, beside ordinary ones.
  const std::vector<std::string> texts = {
      R"({"type":"ping"})",
      "{\n  \"type\": \"ping\"\n}",  // pretty-printed: line breaks inside
      "{\"type\":\"ping\"}\r\n",     // CRLF at the end
      "ends in CR\r",
      "\rstarts with CR",
      "#!sleep 5",  // would be a directive
      "#!",
      "",  // would be skipped as an empty line
      "# a hash is no directive",
      " leading and trailing spaces ",
      std::string("nul\0inside", 10),
      "Zürich ß 東京 🙂",
  };
  std::vector<Arrival> arrivals;
  for (const auto& t : texts) arrivals.push_back({t, 0us});
  std::string written;
  const sim::Script script = write_and_parse(arrivals, &written);
  ASSERT_EQ(script.size(), texts.size()) << written;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(script[i].kind, Kind::Text) << i;
    EXPECT_EQ(script[i].payload, texts[i]) << i;
  }
  // Texts that fit a line stay readable in the file.
  EXPECT_TRUE(written.starts_with("{\"type\":\"ping\"}\n")) << written;
}

TEST(ScriptWriter, PausesAddUpToTheArrivalTimesWithoutDrift) {
  std::vector<Arrival> arrivals;
  // 1000 texts 1.4 ms apart: rounding each gap alone would lose 400 ms.
  for (int i = 0; i < 1000; ++i) arrivals.push_back({"{\"n\":" + std::to_string(i) + "}", i * 1400us});
  // Two texts at the same moment get no pause between them; a long gap is one pause.
  arrivals.push_back({"same-1", 1'400'000us});
  arrivals.push_back({"same-2", 1'400'000us});
  arrivals.push_back({"late", 61'400'000us});

  const sim::Script script = write_and_parse(arrivals);
  std::chrono::milliseconds total{0};
  std::vector<std::string> texts;
  for (const auto& item : script) {
    if (item.kind == Kind::Sleep) {
      EXPECT_GT(item.sleep, 0ms) << "a zero pause is not worth a line";
      total += item.sleep;
    } else {
      ASSERT_EQ(item.kind, Kind::Text);
      if (texts.empty()) {
        EXPECT_EQ(total, 0ms) << "no pause before the first text";
      }
      texts.push_back(item.payload);
    }
  }
  EXPECT_EQ(total, 61'400ms);
  ASSERT_EQ(texts.size(), arrivals.size());
  EXPECT_EQ(texts.back(), "late");
  ASSERT_GE(script.size(), 2u);
  EXPECT_EQ(script[script.size() - 2].kind, Kind::Sleep);
  EXPECT_EQ(script[script.size() - 2].sleep, 60'000ms);
  EXPECT_EQ(script[script.size() - 3].payload, "same-2");
  EXPECT_EQ(script[script.size() - 4].payload, "same-1");
}

}  // namespace
