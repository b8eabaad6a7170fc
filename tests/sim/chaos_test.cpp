// scanner-sim's chaos mode: every transport's faults are dealt once per round, a connection's
// updates are numbered from 1 in a row of SEQ, and its log line names the range it sent, less
// an update that never went out.
#include "sim/chaos.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "sim/market.hpp"
#include "sim/options.hpp"
#include "sim/playback.hpp"

namespace {

using namespace std::chrono_literals;
using Kind = sim::Outgoing::Kind;
using sim::ChaosTransport;

TEST(ChaosDeck, EveryRoundDealsEachFaultOfItsTransportOnce) {
  constexpr double MEAN = 4;
  for (auto transport : {ChaosTransport::Ws, ChaosTransport::Wss, ChaosTransport::Quic}) {
    SCOPED_TRACE(std::string(sim::transport_name(transport)));
    const auto faults = sim::faults_for(transport);
    sim::ChaosDeck deck(transport, 7, MEAN);
    for (int round = 0; round < 3; ++round) {
      std::map<sim::Fault, int> dealt;
      for (std::size_t i = 0; i < faults.size(); ++i) {
        const auto deal = deck.deal();
        ++dealt[deal.fault];
        EXPECT_GE(deal.length, 500ms);
        EXPECT_LE(deal.length, std::chrono::milliseconds(static_cast<int>(5 * MEAN * 1000)));
      }
      for (auto fault : faults)
        EXPECT_EQ(dealt[fault], 1) << "round " << round << ": " << sim::fault_name(fault);
      EXPECT_EQ(dealt.size(), faults.size()) << "round " << round << " dealt a fault of another transport";
    }
  }
}

// The SEQ rows of the texts, in order: (connection id, number).
std::vector<std::pair<int, int>> seq_rows(const std::vector<std::string>& texts) {
  static const std::regex row(R"re(\{"sym":"SEQ"[^}]*"vol":(\d+)[^}]*"tc":(\d+)[^}]*\})re");
  std::vector<std::pair<int, int>> rows;
  for (const auto& text : texts) {
    for (std::sregex_iterator it(text.begin(), text.end(), row), end; it != end; ++it) {
      rows.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
    }
  }
  return rows;
}

TEST(ChaosSession, UpdatesAreNumberedAndTheLogLineNamesWhatWentOut) {
  auto options = std::make_shared<sim::Options>();
  options->symbols = 20;
  options->rate = 200;
  options->ping_every = 0;
  options->afterhours_every = 0;
  auto market = std::make_shared<sim::Market>(options->symbols, 1);
  // A short mean: every connection plays the shortest length, half a second. One round: every
  // QUIC fault once, each way it can end.
  auto deck = std::make_shared<sim::ChaosDeck>(ChaosTransport::Quic, 3, 0.01);
  const std::size_t round = sim::faults_for(ChaosTransport::Quic).size();

  for (std::size_t n = 0; n < round; ++n) {
    const bool last_unsent = n % 2 == 1;
    SCOPED_TRACE("connection " + std::to_string(n + 1) +
                 (last_unsent ? ", its last update never went out" : ""));
    testing::internal::CaptureStdout();
    std::vector<std::string> texts;
    {
      sim::Playback playback(options, market, nullptr, deck);
      playback.set_client("tester");
      // Up to the fault: the first item that is neither a feed text nor a pause, or the first
      // update of a flood (the numbered row alone).
      for (;;) {
        sim::Outgoing item = playback.next();
        if (item.kind == Kind::Sleep) {
          std::this_thread::sleep_for(item.sleep);
          continue;
        }
        if (item.kind != Kind::Text) break;
        texts.push_back(item.payload);
        if (item.payload.find(R"("symbols":[{"sym":"SEQ")") != std::string::npos) break;
      }
      if (last_unsent) {
        // One more item handed out, and the connection ends before it goes.
        const sim::Outgoing item = playback.next();
        if (item.kind == Kind::Text) texts.push_back(item.payload);
        playback.unsend_last();
        if (item.kind == Kind::Text && item.payload.find("SEQ") != std::string::npos) texts.pop_back();
      }
    }
    const std::string log = testing::internal::GetCapturedStdout();

    const auto rows = seq_rows(texts);
    ASSERT_GE(rows.size(), 20u) << "half a second at 200 updates a second: " << log;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].second, static_cast<int>(i + 1)) << "numbered from 1, one by one";
      EXPECT_EQ(rows[i].first, rows[0].first) << "the connection's id";
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        log, m,
        std::regex(
            R"re(\{"chaos":"connection","transport":"quic","id":(\d+),"client":"tester",.*"seq_first":(\d+),"seq_last":(\d+),"seq_at_fault":(?:\d+|null)\}\n)re")))
        << log;
    EXPECT_EQ(std::stoi(m[1]), rows[0].first);
    EXPECT_EQ(std::stoi(m[2]), 1);
    EXPECT_EQ(std::stoi(m[3]), static_cast<int>(rows.size())) << "what went out, and no more: " << log;
  }
}

}  // namespace
