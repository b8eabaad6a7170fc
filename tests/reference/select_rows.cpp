#include "reference/select_rows.hpp"

#include <algorithm>

namespace scanner {

std::uint64_t sort_key(const Tab& tab, const SymbolRow& row) {
  const std::uint64_t key = row_key(tab.key, row);
  return tab.ascending ? key : ~key;
}

namespace {

// Keys are held next to the row pointer, so that ordering compares plain integers instead of
// chasing pointers into the table.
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
  if (tab.key == SortKey::Symbol) {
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
