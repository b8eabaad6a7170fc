#include "state/tabs.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "state/sort_keys.hpp"

namespace scanner {

bool no_filter(const SymbolRow&) {
  return true;
}
bool gainers_filter(const SymbolRow& row) {
  return row.chg && *row.chg > 0;
}
bool losers_filter(const SymbolRow& row) {
  return row.chg && *row.chg < 0;
}
bool hod_filter(const SymbolRow& row) {
  return row.hodc != 0;
}

const std::array<Tab, 8> TABS = {{
    {"1:Volume", no_filter, SortField::Vol, false, false},
    {"2:Gainers", gainers_filter, SortField::Chg, false, false},
    {"3:Losers", losers_filter, SortField::Chg, true, false},
    {"4:Gaps", no_filter, SortField::Gap, false, true},
    {"5:Active", no_filter, SortField::Tc, false, false},
    {"6:HOD", hod_filter, SortField::Hodc, false, false},
    {"7:Vol/Min", no_filter, SortField::Vpm, false, false},
    {"8:All", no_filter, SortField::Sym, true, false},
}};

namespace {

// Holds the upper-cased name between calls so that searching many rows allocates once.
std::string& name_scratch() {
  thread_local std::string scratch;
  return scratch;
}

char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Upper-casing ASCII maps byte to byte, so an ASCII text is searched in place instead of
// being upper-cased into a copy first. Same result as find on the upper-cased copy.
bool ascii_upper_contains(std::string_view text, std::string_view upper_query) {
  if (upper_query.size() > text.size()) return false;
  const std::size_t last_start = text.size() - upper_query.size();
  for (std::size_t i = 0; i <= last_start; ++i) {
    std::size_t j = 0;
    while (j < upper_query.size() && ascii_upper(text[i + j]) == upper_query[j]) ++j;
    if (j == upper_query.size()) return true;
  }
  return false;
}

bool matches(std::string_view sym, std::optional<std::string_view> name, std::string_view upper_query) {
  if (upper_query.empty() || sym.find(upper_query) != std::string_view::npos) return true;
  if (!name) return false;
  if (base::utf8::is_ascii(*name)) return ascii_upper_contains(*name, upper_query);
  std::string& upper = name_scratch();
  to_upper_into(*name, upper);
  return upper.find(upper_query) != std::string::npos;
}

// ---- selection of a tab's rows ------------------------------------------------------
//
// Every sort field maps to an unsigned 64-bit key whose natural order is the tab's display
// order, so that selection compares plain integers held next to the row pointer instead of
// chasing pointers into the map. For the symbol tab the key is the first eight bytes of the
// symbol, big-endian, and equal keys fall back to comparing the whole symbols.

}  // namespace

std::uint64_t sort_key(const Tab& tab, const SymbolRow& row) {
  using namespace sort_keys;
  std::uint64_t key = 0;
  switch (tab.sort_field) {
    case SortField::Vol:
      key = signed_key(row.vol);
      break;
    case SortField::Tc:
      key = signed_key(row.tc);
      break;
    case SortField::Vpm:
      key = signed_key(row.vpm);
      break;
    case SortField::Hodc:
      key = row.hodc;
      break;
    case SortField::Chg:
    case SortField::Gap: {
      const std::optional<double>& v = tab.sort_field == SortField::Chg ? row.chg : row.gap;
      double x = v.value_or(0.0);
      key = float_key(tab.by_magnitude ? std::fabs(x) : x);
      break;
    }
    case SortField::Sym:
      key = prefix_key(row.sym);
      break;
  }
  return tab.ascending ? key : ~key;
}

namespace {

struct Entry {
  std::uint64_t key;
  const SymbolRow* row;
};

template <bool BySymbol>
struct EntryBefore {
  bool ascending;
  bool operator()(const Entry& a, const Entry& b) const {
    if (a.key != b.key) return a.key < b.key;
    if constexpr (BySymbol) {
      return ascending ? a.row->sym < b.row->sym : b.row->sym < a.row->sym;
    } else {
      return false;
    }
  }
};

// Puts the first `limit` entries in order at the front; the rest are left unordered.
template <bool BySymbol>
void order_front(std::vector<Entry>& entries, std::size_t limit, bool ascending) {
  EntryBefore<BySymbol> before{ascending};
  if (entries.size() > limit) {
    auto middle = entries.begin() + static_cast<std::ptrdiff_t>(limit);
    std::nth_element(entries.begin(), middle, entries.end(), before);
    entries.resize(limit);
  }
  std::sort(entries.begin(), entries.end(), before);
}

bool admitted(const Tab& tab, const SymbolRow& row, std::string_view upper_query) {
  return row.last > 0 && tab.filter(row) && matches_search(row, upper_query);
}

}  // namespace

bool matches_search(const SymbolRow& row, std::string_view upper_query) {
  return matches(row.sym, row.name ? std::optional(*row.name) : std::nullopt, upper_query);
}

bool matches_search(const AhRow& row, std::string_view upper_query) {
  return matches(row.sym, row.name ? std::optional<std::string_view>(*row.name) : std::nullopt, upper_query);
}

std::vector<const SymbolRow*> select_rows(const RowTable& rows, const Tab& tab, std::string_view upper_query,
                                          std::size_t max_rows) {
  std::vector<const SymbolRow*> result;
  if (max_rows == 0) return result;
  std::vector<Entry> entries;
  entries.reserve(rows.size());
  for (const auto& entry : rows) {
    const SymbolRow& row = entry.second;
    if (admitted(tab, row, upper_query)) entries.push_back({sort_key(tab, row), &row});
  }
  if (tab.sort_field == SortField::Sym) {
    order_front<true>(entries, max_rows, tab.ascending);
  } else {
    order_front<false>(entries, max_rows, tab.ascending);
  }

  result.reserve(entries.size());
  for (const Entry& e : entries) result.push_back(e.row);
  return result;
}

std::size_t count_rows(const RowTable& rows, const Tab& tab, std::string_view upper_query,
                       std::size_t max_rows) {
  // Counting needs no order: the list is every admitted row, cut to max_rows.
  std::size_t count = 0;
  for (const auto& entry : rows) {
    if (count == max_rows) break;
    count += admitted(tab, entry.second, upper_query);
  }
  return count;
}

}  // namespace scanner
