/*
 * Simulates a stock market and renders it as JSON feed messages. The constructor draws all stocks
 * and a small list of after-hours movers from one seeded generator; after that, update_text moves
 * random stocks and writes their rows, snapshot_text writes every stock without moving any, and
 * afterhours_text moves and ranks the movers. The three text methods hold the mutex for their
 * whole run, because they share the stocks and the generator; the helpers move and append_row take
 * no lock and rely on the caller for it.
 */
#include "market.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <unordered_set>

#include "json_out.hpp"

namespace sim {
namespace {

constexpr std::array<std::string_view, 11> SECTORS = {"Technology",
                                                      "Healthcare",
                                                      "Financial Services",
                                                      "Consumer Cyclical",
                                                      "Industrials",
                                                      "Energy",
                                                      "Communication Services",
                                                      "Consumer Defensive",
                                                      "Basic Materials",
                                                      "Real Estate",
                                                      "Utilities"};

constexpr std::array<std::string_view, 24> NAME_FIRST = {
    "Apex",   "Blue",    "Cedar",    "Delta", "Echo",     "Falcon", "Granite", "Harbor",
    "Iron",   "Juniper", "Keystone", "Lumen", "Meridian", "Nova",   "Orion",   "Pioneer",
    "Quartz", "Redwood", "Summit",   "Titan", "Unity",    "Vertex", "Willow",  "Zenith"};
constexpr std::array<std::string_view, 16> NAME_SECOND = {
    "Bio",      "Energy", "Systems", "Networks", "Capital", "Motors", "Foods",    "Pharma",
    "Robotics", "Mining", "Retail",  "Labs",     "Power",   "Realty", "Software", "Logistics"};
constexpr std::array<std::string_view, 6> NAME_SUFFIX = {"Inc.", "Corp.", "Holdings", "Group", "Ltd.", "Co."};

constexpr std::size_t AFTER_HOURS_MOVERS = 25;

// Rounds to cents; dividing by 100 (not multiplying by 0.01) gives the double nearest the
// decimal, so the shortest text of the result has at most two decimals.
double round2(double value) {
  return std::round(value * 100.0) / 100.0;
}

std::string make_symbol(std::mt19937_64& rng, std::size_t length) {
  std::uniform_int_distribution<int> letter(0, 25);
  std::string sym;
  for (std::size_t i = 0; i < length; ++i) sym += static_cast<char>('A' + letter(rng));
  return sym;
}

}  // namespace

// The order of the draws is part of the result: adding or moving one changes every stock after it
// for the same seed.
Market::Market(std::size_t symbols, std::uint64_t seed)
    : rng_(seed), start_(std::chrono::steady_clock::now()) {
  std::unordered_set<std::string> taken;
  std::uniform_int_distribution<int> length_pick(0, 9);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::lognormal_distribution<double> price(3.0, 1.2);
  std::lognormal_distribution<double> volume(13.0, 1.5);
  stocks_.reserve(symbols);
  // Counts finished stocks, not attempts, so a symbol that is already taken is simply drawn again.
  while (stocks_.size() < symbols) {
    // Mostly three and four letters, like a real listing; longer once short names run out.
    std::size_t length = length_pick(rng_) < 2 ? 2 : length_pick(rng_) < 5 ? 3 : 4;
    // Two to four letters allow 475,228 symbols in all; switching to five well before that keeps
    // repeated draws rare and lets the loop end for larger markets.
    if (taken.size() > 200000) length = 5;
    std::string sym = make_symbol(rng_, length);
    if (!taken.insert(sym).second) continue;

    Stock s;
    s.sym = std::move(sym);
    // unit stays below 1, so the index stays inside the table: 0.99 * 11 sectors gives 10, the
    // last one.
    const auto pick = [&](auto& table) { return table[static_cast<std::size_t>(unit(rng_) * table.size())]; };
    s.name = std::string(pick(NAME_FIRST)) + " " + std::string(pick(NAME_SECOND)) + " " +
             std::string(pick(NAME_SUFFIX));
    s.sector = std::string(pick(SECTORS));
    // The floor keeps the previous close above zero, as chg and gap divide by it.
    s.prev_close = std::max(0.05, round2(price(rng_)));
    // The factor runs from 0.946 to 1.066, so a stock opens between 5.4% down and 6.6% up.
    s.open = std::max(0.01, round2(s.prev_close * (1.0 + (unit(rng_) - 0.45) * 0.12)));
    s.last = s.open;
    s.hod = s.open;
    s.avg_vol = static_cast<std::int64_t>(volume(rng_));
    s.vol = static_cast<std::int64_t>(static_cast<double>(s.avg_vol) * unit(rng_) * 0.3);
    s.float_shares = static_cast<std::int64_t>(static_cast<double>(s.avg_vol) * (20 + unit(rng_) * 400));
    s.tc = static_cast<std::int64_t>(unit(rng_) * 2000);
    const std::size_t index = stocks_.size();
    // Picked by position, not by chance: indexes 17, 516, 1015 and so on. Their last price becomes
    // 0 while open and hod keep the opening price.
    s.halted = index % 499 == 17;
    if (s.halted) s.last = 0;
    // Indexes 7, 158 and so on leave optional keys out; 80, 231 and so on send them as null. This
    // gives clients both forms of missing data.
    if (index % 151 == 7) s.sparse = 1;
    if (index % 151 == 80) s.sparse = 2;
    stocks_.push_back(std::move(s));
  }
  // Takes every seventh stock until there are 25, which needs at least 169 symbols; smaller
  // markets get fewer. Halted stocks are skipped because their price of 0 would later be a
  // divisor.
  for (std::size_t i = 0; i < stocks_.size() && afterhours_.size() < AFTER_HOURS_MOVERS; i += 7) {
    if (stocks_[i].halted) continue;
    afterhours_.push_back({i, stocks_[i].last * (0.95 + unit(rng_) * 0.3),
                           static_cast<std::int64_t>(1000 + unit(rng_) * 500000)});
  }
}

double Market::elapsed_minutes() const {
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  // The simulated session starts an hour into the trading day.
  return 60.0 + std::chrono::duration<double>(elapsed).count() / 60.0;
}

// Advances one stock by a small random price step and adds volume and trades. A halted stock stays
// as it is and draws nothing from the generator.
void Market::move(Stock& s) {
  if (s.halted) return;
  std::normal_distribution<double> step(0.0, 0.006);
  // The upper bound must not fall below 100: an average volume of 300,000 would give 150 and is
  // raised to 200, while 1,000,000 gives 500.
  std::uniform_int_distribution<std::int64_t> trade(100, std::max<std::int64_t>(200, s.avg_vol / 2000));
  std::uniform_int_distribution<std::int64_t> trades(1, 25);
  s.last = std::max(0.01, round2(s.last * std::exp(step(rng_))));
  if (s.last > s.hod) {
    s.hod = s.last;
    ++s.hodc;
  }
  s.vol += trade(rng_);
  s.tc += trades(rng_);
}

void Market::append_row(std::string& out, const Stock& s) const {
  const double minutes = elapsed_minutes();
  const bool full = s.sparse == 0;
  // Writes the comma and key as well as the value, so a left-out field leaves no stray comma.
  // Required fields bypass it and appear in every row.
  const auto optional = [&](std::string_view key, auto&& write) {
    if (s.sparse == 1) return;  // the key is left out
    out += ",\"";
    out += key;
    out += "\":";
    if (full) {
      write();
    } else {
      out += "null";
    }
  };
  // A halted stock has price 0, which would otherwise show as a change of -100%.
  const double chg = s.halted ? 0.0 : (s.last - s.prev_close) / s.prev_close * 100.0;
  const double gap = (s.open - s.prev_close) / s.prev_close * 100.0;
  // The share of an average day's volume due by now, capped at a full 390 minutes. With an average
  // of 390,000 at minute 60 it is 60,000, so a volume of 90,000 gives an rvol of 1.5.
  const double expected = static_cast<double>(s.avg_vol) * std::min(1.0, minutes / 390.0);

  out += "{\"sym\":";
  json::append_string(out, s.sym);
  optional("name", [&] { json::append_string(out, s.name); });
  out += ",\"last\":";
  json::append_number(out, s.last);
  optional("chg", [&] { json::append_number(out, round2(chg)); });
  out += ",\"vol\":";
  json::append_integer(out, s.vol);
  optional("rvol", [&] { json::append_number(out, round2(static_cast<double>(s.vol) / expected)); });
  optional("float", [&] { json::append_integer(out, s.float_shares); });
  optional("gap", [&] { json::append_number(out, round2(gap)); });
  out += ",\"hod\":";
  json::append_number(out, s.hod);
  out += ",\"hodc\":";
  json::append_integer(out, s.hodc);
  out += ",\"dvol\":";
  json::append_number(out, std::round(static_cast<double>(s.vol) * s.last));
  optional("mcap",
           [&] { json::append_number(out, std::round(static_cast<double>(s.float_shares) * s.last * 1.3)); });
  optional("sector", [&] { json::append_string(out, s.sector); });
  out += ",\"tc\":";
  json::append_integer(out, s.tc);
  out += ",\"vpm\":";
  json::append_integer(out, static_cast<std::int64_t>(static_cast<double>(s.vol) / minutes));
  out += '}';
}

std::string Market::snapshot_text() {
  std::lock_guard lock(mutex_);
  std::string out;
  out.reserve(stocks_.size() * 300 + 64);
  out += "{\"type\":\"snapshot\",\"symbols\":[";
  for (std::size_t i = 0; i < stocks_.size(); ++i) {
    if (i) out += ',';
    append_row(out, stocks_[i]);
  }
  out += "]}";
  return out;
}

std::string Market::update_text(std::size_t rows) {
  std::lock_guard lock(mutex_);
  std::string out = "{\"type\":\"update\",\"symbols\":[";
  if (!stocks_.empty()) {
    // A few names trade much more than the rest, as in a real tape.
    std::uniform_int_distribution<std::size_t> any(0, stocks_.size() - 1);
    // Hot names are the first 60 stocks, or all of them in a smaller market. With 1,000 stocks a
    // hot one has about a 0.57% chance per row, the others 0.07%.
    std::uniform_int_distribution<std::size_t> hot(0, std::min<std::size_t>(stocks_.size(), 60) - 1);
    std::bernoulli_distribution pick_hot(0.3);
    for (std::size_t i = 0; i < rows; ++i) {
      // The same stock can come up twice in one message; each row then shows its state right after
      // that move.
      Stock& s = stocks_[pick_hot(rng_) ? hot(rng_) : any(rng_)];
      move(s);
      if (i) out += ',';
      append_row(out, s);
    }
  }
  out += "]}";
  return out;
}

std::string Market::afterhours_text() {
  std::lock_guard lock(mutex_);
  std::normal_distribution<double> step(0.0, 0.01);
  std::uniform_int_distribution<std::int64_t> trade(100, 20000);
  // Each call moves the movers on from their own last price; the regular price in stocks_ stays
  // untouched and serves as "prev".
  for (auto& ah : afterhours_) {
    ah.last = std::max(0.01, round2(ah.last * std::exp(step(rng_))));
    ah.vol += trade(rng_);
  }
  // Sorting pointers leaves afterhours_ in its own order; they stay valid because the vector
  // doesn't change under the lock.
  std::vector<const AfterHours*> order;
  for (const auto& ah : afterhours_) order.push_back(&ah);
  const auto change = [&](const AfterHours* ah) {
    const double prev = stocks_[ah->stock].last;
    return (ah->last - prev) / prev * 100.0;
  };
  // Largest gain first, compared unrounded; rounding happens only when the row is written.
  std::sort(order.begin(), order.end(), [&](auto* a, auto* b) { return change(a) > change(b); });

  std::string out = "{\"type\":\"afterhours\",\"symbols\":[";
  for (std::size_t i = 0; i < order.size(); ++i) {
    const AfterHours& ah = *order[i];
    const Stock& s = stocks_[ah.stock];
    if (i) out += ',';
    out += "{\"sym\":";
    json::append_string(out, s.sym);
    out += ",\"name\":";
    // Here both sparse kinds send a null name, unlike append_row, where kind 1 leaves the key out.
    if (s.sparse == 0) {
      json::append_string(out, s.name);
    } else {
      out += "null";
    }
    out += ",\"last\":";
    json::append_number(out, ah.last);
    out += ",\"prev\":";
    json::append_number(out, s.last);
    out += ",\"chg\":";
    json::append_number(out, round2(change(&ah)));
    out += ",\"vol\":";
    json::append_integer(out, ah.vol);
    out += ",\"dvol\":";
    json::append_number(out, std::round(static_cast<double>(ah.vol) * ah.last));
    out += '}';
  }
  out += "]}";
  return out;
}

}  // namespace sim
