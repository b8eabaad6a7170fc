#include "state/upper.hpp"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <climits>
#include <memory>
#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace scanner {

namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};
using CaseMap = std::unique_ptr<UCaseMap, CaseMapCloser>;

// A UCaseMap is not safe for concurrent use, so each thread opens its own, once.
UCaseMap* root_case_map() {
  thread_local CaseMap map = [] {
    UErrorCode ec = U_ZERO_ERROR;
    CaseMap opened(ucasemap_open("", 0, &ec));  // root locale: never the Turkish dotted I
    if (U_FAILURE(ec)) opened.reset();
    return opened;
  }();
  return map.get();
}

void ascii_upper_into(std::string_view s, std::string& out) {
  out.resize(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    out[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
}

// Full mapping through ICU; false when ICU cannot do it (no case map, absurd length).
bool icu_upper_into(std::string_view s, std::string& out) {
  UCaseMap* map = root_case_map();
  if (map == nullptr || s.size() > INT32_MAX / 4) return false;
  const auto src_len = static_cast<int32_t>(s.size());
  // Upper-casing rarely grows a text; ß to SS doubles it at most for Latin.
  out.resize(s.size() + s.size() / 2 + 8);
  UErrorCode ec = U_ZERO_ERROR;
  int32_t n = ucasemap_utf8ToUpper(map, out.data(), static_cast<int32_t>(out.size()), s.data(), src_len, &ec);
  if (ec == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<std::size_t>(n));
    ec = U_ZERO_ERROR;
    n = ucasemap_utf8ToUpper(map, out.data(), n, s.data(), src_len, &ec);
  }
  if (U_FAILURE(ec) || n < 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return true;
}

}  // namespace

void to_upper_into(std::string_view utf8, std::string& out) {
  if (base::utf8::is_ascii(utf8) || !icu_upper_into(utf8, out)) ascii_upper_into(utf8, out);
}

std::string to_upper(std::string_view utf8) {
  std::string out;
  to_upper_into(utf8, out);
  return out;
}

}  // namespace scanner
