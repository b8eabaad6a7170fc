#include "script.hpp"

#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>

#include "encode.hpp"
#include "json_out.hpp"

namespace sim {
namespace {

template <class Int>
std::optional<Int> parse_count(std::string_view text) {
  Int value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Texts bigger than this are surely typing mistakes; the largest test needs 64 MiB and a bit.
constexpr std::size_t MAX_OVERSIZE = std::size_t{1} << 30;

std::variant<Outgoing, std::string> parse_directive(std::string_view name, std::string_view rest,
                                                    bool has_rest) {
  using Kind = Outgoing::Kind;
  const auto hex_item = [&](Kind kind) -> std::variant<Outgoing, std::string> {
    auto bytes = encode::from_hex(rest);
    if (!bytes) return "expected hex digits, two per byte";
    return Outgoing{kind, std::move(*bytes), {}};
  };
  const auto no_argument = [&](Kind kind) -> std::variant<Outgoing, std::string> {
    if (has_rest) return "takes no argument";
    return Outgoing{kind, {}, {}};
  };
  if (name == "text") return Outgoing{Kind::Text, std::string(rest), {}};
  if (name == "binary") return Outgoing{Kind::Binary, std::string(rest), {}};
  if (name == "hex") return hex_item(Kind::Text);
  if (name == "binhex") return hex_item(Kind::Binary);
  if (name == "ping") {
    if (rest.size() > 125) return "a ping payload holds at most 125 bytes";
    return Outgoing{Kind::Ping, std::string(rest), {}};
  }
  if (name == "sleep") {
    auto ms = parse_count<unsigned>(rest);
    if (!ms) return "expected milliseconds";
    return Outgoing{Kind::Sleep, {}, std::chrono::milliseconds(*ms)};
  }
  if (name == "close") {
    if (rest.size() > 123) return "a close reason holds at most 123 bytes";
    return Outgoing{Kind::Close, std::string(rest), {}};
  }
  if (name == "drop") return no_argument(Kind::Drop);
  if (name == "stall") return no_argument(Kind::Stall);
  if (name == "rawstream") return hex_item(Kind::RawStream);
  if (name == "resetstream") return hex_item(Kind::ResetStream);
  if (name == "oversize") {
    auto size = parse_count<std::size_t>(rest);
    if (!size || *size > MAX_OVERSIZE) return "expected a size in bytes (at most 1 GiB)";
    return Outgoing{Kind::Text, json::blob(*size), {}};
  }
  return "unknown directive \"#!" + std::string(name) + "\"";
}

}  // namespace

std::variant<Script, ScriptError> parse_script(std::string_view text) {
  Script script;
  std::size_t line_no = 0;
  while (!text.empty()) {
    ++line_no;
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (!line.starts_with("#!")) {
      script.push_back({Outgoing::Kind::Text, std::string(line), {}});
      continue;
    }
    line.remove_prefix(2);
    const std::size_t space = line.find(' ');
    const std::string_view name = line.substr(0, space);
    const bool has_rest = space != std::string_view::npos;
    const std::string_view rest = has_rest ? line.substr(space + 1) : std::string_view{};
    auto item = parse_directive(name, rest, has_rest);
    if (auto* error = std::get_if<std::string>(&item)) return ScriptError{line_no, std::move(*error)};
    script.push_back(std::move(std::get<Outgoing>(item)));
  }
  return script;
}

std::variant<Script, std::string> load_script(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read script " + path;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return "cannot read script " + path;
  auto parsed = parse_script(text.str());
  if (auto* error = std::get_if<ScriptError>(&parsed)) {
    return path + ":" + std::to_string(error->line) + ": " + error->message;
  }
  return std::move(std::get<Script>(parsed));
}

}  // namespace sim
