/*
 * Recomputes what the screen shows by scanning the row table, then draws it through draw_summary
 * and draw_table_box. reference_rows takes its list from select_rows and settles ties itself,
 * reference_facts gathers the summary figures, and draw_reference_frame puts both on the buffer.
 * The lists hold pointers into the app's rows, so the app must not change until drawing ends.
 */
#include "reference/reference_screen.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <utility>

#include "reference/select_rows.hpp"
#include "state/tabs.hpp"
#include "state/upper.hpp"
#include "ui/screen.hpp"
#include "ui/table.hpp"

namespace scanner {

namespace {

RowId id_of(const App& app, const SymbolRow& row) {
  return *app.rows.id_of(row.sym);
}

// Largest key first, the lower row id first among equal keys, cut to SUMMARY_TOP. The pointer list
// is taken by value, so sorting leaves the caller's list as it was.
template <class Key>
std::vector<const SymbolRow*> first_by(const App& app, std::vector<const SymbolRow*> rows, Key key) {
  std::stable_sort(rows.begin(), rows.end(), [&](const SymbolRow* a, const SymbolRow* b) {
    const auto ka = key(*a), kb = key(*b);
    return ka != kb ? ka > kb : id_of(app, *a) < id_of(app, *b);
  });
  // Cut by erasing: g++ 12 at -O3 warns falsely of a bound in the growing path of resize.
  if (rows.size() > SUMMARY_TOP) rows.erase(rows.begin() + SUMMARY_TOP, rows.end());
  return rows;
}

}  // namespace

std::vector<const SymbolRow*> reference_rows(const App& app) {
  if (app.active_tab >= TABS.size()) return {};
  const Tab& tab = TABS[app.active_tab];
  // No limit here: a cut inside a run of equal keys would keep arbitrary rows of it, so the cut
  // waits until ids have settled the ties.
  auto rows = select_rows(app.rows, tab, to_upper(app.search_query), std::numeric_limits<std::size_t>::max());
  if (tab.key != SortKey::Symbol) {
    // Runs of equal keys come in any order from the selection.
    for (auto run = rows.begin(); run != rows.end();) {
      // With keys 5, 5, 8 the first pass sorts the two 5s by id and the next one starts at the 8.
      const std::uint64_t key = sort_key(tab, **run);
      auto end = std::find_if(run, rows.end(), [&](const SymbolRow* r) { return sort_key(tab, *r) != key; });
      std::sort(run, end,
                [&](const SymbolRow* a, const SymbolRow* b) { return id_of(app, *a) < id_of(app, *b); });
      run = end;
    }
  }
  rows.resize(std::min(rows.size(), app.max_rows));
  return rows;
}

SummaryFacts reference_facts(const App& app) {
  SummaryFacts f;
  f.connected = app.connected;
  std::vector<const SymbolRow*> priced, highs;
  // Ordered by name, so the sectors enter the stable sort below in name order. Rows lacking chg or
  // a sector add nothing here.
  std::map<std::string_view, std::pair<double, std::size_t>> sums;
  for (const auto& [sym, row] : app.rows) {
    if (row.last > 0) ++f.active, priced.push_back(&row);
    if (row.chg && *row.chg > 0) ++f.up;
    if (row.chg && *row.chg < 0) ++f.down;
    if (row.hodc != 0) ++f.hod_count, highs.push_back(&row);
    if (row.chg && row.sector) {
      auto& [sum, count] = sums[*row.sector];
      sum += *row.chg;
      ++count;
    }
  }
  f.leaders = first_by(app, priced, [](const SymbolRow& r) { return r.dvol + 0.0; });
  f.hod = first_by(app, highs, [](const SymbolRow& r) { return r.hodc; });
  for (const auto& [name, s] : sums) f.sectors.push_back({name, s.first / static_cast<double>(s.second)});
  // Ranks by size of move, not direction: averages of -3, 2 and 1 come out in that order.
  std::stable_sort(f.sectors.begin(), f.sectors.end(), [](const SectorMove& a, const SectorMove& b) {
    return std::abs(a.average) > std::abs(b.average);  // stable: equal magnitudes stay in name order
  });
  f.sectors.resize(std::min<std::size_t>(f.sectors.size(), SUMMARY_TOP));
  return f;
}

void draw_reference_frame(term::Buffer& buf, const App& app) {
  const ScreenAreas areas = screen_areas(buf.area());
  draw_summary(buf, areas.summary, reference_facts(app));
  if (areas.table.empty()) return;
  if (app.active_tab == AH_TAB) {
    const auto rows = get_ah_rows(app);
    draw_table_box(buf, areas.table, app, std::span<const AhRow* const>(rows));
  } else {
    const auto rows = reference_rows(app);
    draw_table_box(buf, areas.table, app, std::span<const SymbolRow* const>(rows));
  }
}

void draw_frame(term::Buffer& buf, const SharedApp& shared) {
  std::lock_guard lock(shared->mutex);
  draw_screen(buf, shared->app, nullptr);
}

}  // namespace scanner
