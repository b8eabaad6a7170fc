/*
 * Turns script text into the Outgoing items to be sent, in the order of its lines. The loader
 * reads the file whole and hands it to the line splitter, which gives plain lines to feed_text and
 * the name and argument of each "#!" line to the directive parser. Arguments are checked and
 * payloads built here, so a bad script fails before any of it is played. Each level adds only its
 * own part to an error: the reason, then the line number, then the path.
 */
#include "script.hpp"

#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>

#include "encode.hpp"
#include "json_out.hpp"
#include "ws_frames.hpp"

namespace sim {
namespace {

// What is wrong with one directive; parse_script puts the line number in front.
scanner::Error fail(std::string message) {
  return scanner::Error(std::move(message));
}

// The whole text must be one number: from_chars skips no spaces and takes no plus sign, and the
// end check refuses leftovers such as "12x". With the unsigned types used here a minus sign is
// refused too, and a value too big for Int gives nullopt instead of wrapping.
template <class Int>
std::optional<Int> parse_count(std::string_view text) {
  Int value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Texts bigger than this are surely typing mistakes; the largest test needs 64 MiB and a bit.
constexpr std::size_t MAX_OVERSIZE = std::size_t{1} << 30;
constexpr std::size_t MAX_FRAMES = 4096;

scanner::Result<Outgoing> parse_directive(std::string_view name, std::string_view rest, bool has_rest) {
  using Kind = Outgoing::Kind;
  const auto hex_item = [&](Kind kind) -> scanner::Result<Outgoing> {
    auto bytes = encode::from_hex(rest);
    if (!bytes) return fail("expected hex digits, two per byte");
    return Outgoing{kind, std::move(*bytes), {}};
  };
  // Tests has_rest, not an empty rest, so even "#!drop" followed by a lone space is refused.
  const auto no_argument = [&](Kind kind) -> scanner::Result<Outgoing> {
    if (has_rest) return fail("takes no argument");
    return Outgoing{kind, {}, {}};
  };
  // The argument is taken as it stands, so this can send what a plain line cannot: an empty
  // message, or one that begins with "#!".
  if (name == "text") return Outgoing{Kind::Text, std::string(rest), {}};
  if (name == "binary") return Outgoing{Kind::Binary, std::string(rest), {}};
  if (name == "hex") return hex_item(Kind::Text);
  if (name == "binhex") return hex_item(Kind::Binary);
  if (name == "ping") {
    if (rest.size() > 125) return fail("a ping payload holds at most 125 bytes");
    return Outgoing{Kind::Ping, std::string(rest), {}};
  }
  if (name == "sleep") {
    auto ms = parse_count<unsigned>(rest);
    if (!ms) return fail("expected milliseconds");
    return Outgoing{Kind::Sleep, {}, std::chrono::milliseconds(*ms)};
  }
  if (name == "close") {
    // A control frame holds at most 125 bytes, and the close code takes two of them.
    if (rest.size() > 123) return fail("a close reason holds at most 123 bytes");
    return Outgoing{Kind::Close, std::string(rest), {}};
  }
  if (name == "drop") return no_argument(Kind::Drop);
  if (name == "stall") return no_argument(Kind::Stall);
  if (name == "rawstream") return hex_item(Kind::RawStream);
  if (name == "resetstream") return hex_item(Kind::ResetStream);
  if (name == "rawframe") return hex_item(Kind::RawFrame);
  if (name == "holdtcp") return no_argument(Kind::HoldTcp);
  if (name == "violation") {
    const std::size_t space = rest.find(' ');
    const std::string_view text =
        space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
    // The frame is encoded while parsing, so a sender sees an ordinary raw frame. "rsv hello"
    // gives the kind "rsv" and the text "hello"; without a space the whole argument is the kind.
    auto frame = violation_frame(rest.substr(0, space), text);
    if (!frame) return fail("expected masked, rsv, opcode or long-control");
    return Outgoing{Kind::RawFrame, std::move(*frame), {}};
  }
  if (name == "holdstream") return hex_item(Kind::HoldStream);
  if (name == "finishheld") return hex_item(Kind::FinishHeld);
  if (name == "resetflood") {
    Outgoing item{Kind::ResetFlood, {}, {}};
    // The suffix picks the field: "500ms" sets sleep to 500 milliseconds, while "500" sets count
    // to 500.
    if (rest.ends_with("ms")) {
      auto ms = parse_count<unsigned>(rest.substr(0, rest.size() - 2));
      if (!ms) return fail("expected a count of streams, or milliseconds ending in ms");
      item.sleep = std::chrono::milliseconds(*ms);
    } else {
      auto n = parse_count<std::uint64_t>(rest);
      if (!n) return fail("expected a count of streams, or milliseconds ending in ms");
      item.count = *n;
    }
    return item;
  }
  if (name == "flood") {
    auto n = parse_count<std::uint64_t>(rest);
    if (!n) return fail("expected a count of messages");
    Outgoing item{Kind::Flood, {}, {}};
    item.count = *n;
    return item;
  }
  if (name == "oversize") {
    // Each call takes the next word off rest, so the order of the calls is the order of the
    // arguments: "1000 4 ABC" yields 1000, 4 and "ABC" and leaves rest empty. Past the end it
    // returns an empty view.
    const auto word = [&rest] {
      const std::size_t space = rest.find(' ');
      const std::string_view w = rest.substr(0, space);
      rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
      return w;
    };
    auto size = parse_count<std::size_t>(word());
    if (!size || *size > MAX_OVERSIZE) return fail("expected a size in bytes (at most 1 GiB)");
    std::optional<std::size_t> frames = 1;
    if (!rest.empty()) frames = parse_count<std::size_t>(word());
    // With no more frames than bytes, a sender that cuts size / frames bytes per frame never gets
    // an empty piece. This also refuses a size of 0, since even the default single frame exceeds
    // it.
    if (!frames || *frames < 1 || *frames > MAX_FRAMES || *frames > *size) {
      return fail("expected a count of frames from 1 to " + std::to_string(MAX_FRAMES) +
                  ", at most the size");
    }
    const std::string_view sym = word();
    if (!rest.empty()) return fail("expected a size, a count of frames and a symbol at most");
    Outgoing item{Kind::Text, json::blob(*size, sym), {}};
    item.frames = *frames;
    return item;
  }
  return fail("unknown directive \"#!" + std::string(name) + "\"");
}

}  // namespace

scanner::Result<Script> parse_script(std::string_view text) {
  Script script;
  std::size_t line_no = 0;
  while (!text.empty()) {
    ++line_no;
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // A last line without a line feed has eol at npos, where eol + 1 would wrap to 0 and the loop
    // would never end; the whole rest is removed instead.
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank lines send nothing but have been counted already, so error numbers match the file.
    if (line.empty()) continue;
    if (!line.starts_with("#!")) {
      script.push_back(feed_text(std::string(line)));
      continue;
    }
    line.remove_prefix(2);
    const std::size_t space = line.find(' ');
    const std::string_view name = line.substr(0, space);
    const bool has_rest = space != std::string_view::npos;
    const std::string_view rest = has_rest ? line.substr(space + 1) : std::string_view{};
    auto item = parse_directive(name, rest, has_rest);
    if (!item) return scanner::Error(std::to_string(line_no) + ": " + item.error().message());
    script.push_back(std::move(*item));
  }
  return script;
}

scanner::Result<Script> load_script(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return scanner::Error("cannot read script " + path);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return scanner::Error("cannot read script " + path);
  // The temporary string lives until parse_script returns, which is long enough because the
  // payloads own their bytes.
  auto parsed = parse_script(text.str());
  if (!parsed) return scanner::Error(path + ":" + parsed.error().message());
  return parsed;
}

}  // namespace sim
