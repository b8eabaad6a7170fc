/*
 * Turns the command line into an Args, or into the exit status and texts that take its place.
 * parse_args does the work without ending the process: it sets the defaults, refuses arguments
 * that are not UTF-8, rewrites empty assignments, then lets CLI11 parse. Args::parse wraps it for
 * a real start, printing and exiting when no Args came out. The functions at the end derive the
 * transport, the WebSocket URL and the QUIC key from a parsed Args.
 */
#include "main/args.hpp"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "base/utf8.hpp"
#include "main/build_config.hpp"

namespace scanner {
namespace {

// CLI11's own integer reading takes -1 as 2^64-1, "" as 0, 0x10 as 16, 010 as octal and
// " 7" as 7, and clamps overflow. Only an optional "+" and decimal digits are a number of
// rows; the value is handed on as plain decimal so that nothing else reinterprets it.
CLI::Validator strict_unsigned() {
  return CLI::Validator(
      [](std::string& s) -> std::string {
        std::string_view v = s;
        if (!v.empty() && v.front() == '+') v.remove_prefix(1);
        // A lone "+" is empty by now and is refused, as is a second sign: "+50" passes, "++50"
        // does not.
        if (v.empty() || v.find_first_not_of("0123456789") != std::string_view::npos)
          return "must be an unsigned decimal integer: '" + s + "'";
        std::size_t n = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        // With only digits left, overflow alone can fail here: where size_t has 64 bits,
        // 18446744073709551616 is one too large.
        if (ec != std::errc{} || end != v.data() + v.size()) return "number too large: '" + s + "'";
        // Writing to s is what hands the value on, so "+007" leaves as "7"; the empty string
        // returned next means accepted.
        s = std::to_string(n);
        return {};
      },
      "", "strict unsigned");
}

// CLI11 refuses "--opt=" with nothing after the equals sign; for a text option that is a
// present, empty value, so it is handed over as "--opt" "" instead.
std::vector<std::string> split_empty_assignments(const std::vector<std::string>& argv) {
  static const char* const kTextOptions[] = {
      "--url=", "--max-rows=", "--protocol=", "--quic-url=", "--api-key="};
  std::vector<std::string> out;
  out.reserve(argv.size() + 1);
  bool options_ended = false;
  for (const auto& a : argv) {
    // After "--" nothing is an option, so a later "--url=" stays as typed.
    if (a == "--") options_ended = true;
    bool split = false;
    if (!options_ended) {
      for (const char* opt : kTextOptions) {
        // Only the bare form matches: "--url=" becomes "--url" and "", while "--url=x" goes
        // through whole.
        if (a == opt) {
          out.emplace_back(a.substr(0, a.size() - 1));
          out.emplace_back();
          split = true;
          break;
        }
      }
    }
    if (!split) out.push_back(a);
  }
  return out;
}

}  // namespace

std::string default_ws_url() {
  return std::string("wss://") + build::WS_HOST + "/api/ws/scanner";
}
std::string default_quic_url() {
  return std::string("quic://") + build::QUIC_HOST + ":4433";
}

std::variant<Args, ParseExit> parse_args(const std::vector<std::string>& argv) {
  CLI::App app{ABOUT_TEXT, COMMAND_NAME};
  app.set_help_flag("-h,--help", "Print help");
  app.set_version_flag("-V,--version", std::string(COMMAND_NAME) + " " + VERSION_TEXT, "Print version");

  Args args;
  // The defaults must be set before the options are added, since capture_default_str copies the
  // current values for the help text.
  args.url = default_ws_url();
  args.protocol = "ws";
  args.quic_url = default_quic_url();

  app.add_option("--url", args.url, "WebSocket URL (glintmoss-api or direct market-scanner)")
      ->type_name("URL")
      ->capture_default_str();
  app.add_option("--max-rows", args.max_rows)
      ->type_name("MAX_ROWS")
      ->transform(strict_unsigned())
      ->capture_default_str();
  app.add_option("--protocol", args.protocol, "Transport protocol: \"ws\" or \"quic\"")
      ->type_name("PROTOCOL")
      ->capture_default_str();
  app.add_option("--quic-url", args.quic_url, "QUIC endpoint URL")
      ->type_name("QUIC_URL")
      ->capture_default_str();
  std::string key;
  auto* key_opt =
      app.add_option("--api-key", key, "API key for glintmoss-api authentication")->type_name("API_KEY");

  std::ostringstream out, err;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (!base::utf8::valid(argv[i])) {
      err << "error: invalid UTF-8 was detected in one or more arguments\n";
      return ParseExit{2, out.str(), err.str()};
    }
  }
  std::vector<std::string> rest = split_empty_assignments(argv);
  // CLI11 takes its arguments in reverse order, without the program name.
  std::vector<std::string> reversed(rest.rbegin(), rest.rend());
  if (!reversed.empty()) reversed.pop_back();
  // CLI11's help and version exceptions derive from ParseError, so they must be caught before it.
  // app.exit writes the texts into the two streams; its return code is dropped in favour of 0 or
  // 2.
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp& e) {
    app.exit(e, out, err);
    return ParseExit{0, out.str(), err.str()};
  } catch (const CLI::CallForVersion& e) {
    app.exit(e, out, err);
    return ParseExit{0, out.str(), err.str()};
  } catch (const CLI::ParseError& e) {
    app.exit(e, out, err);
    return ParseExit{2, out.str(), err.str()};
  }
  // count() tells a key given as empty text from no key at all, which leaves api_key unset.
  if (key_opt->count() > 0) args.api_key = key;
  return args;
}

Args Args::parse(int argc, const char* const* argv) {
  std::vector<std::string> v(argv, argv + argc);
  auto parsed = parse_args(v);
  if (auto* exit = std::get_if<ParseExit>(&parsed)) {
    std::fputs(exit->out.c_str(), stdout);
    std::fputs(exit->err.c_str(), stderr);
    std::fflush(stdout);
    std::exit(exit->status);
  }
  return std::get<Args>(std::move(parsed));
}

Transport choose_transport(const Args& args) {
  return args.protocol == "quic" ? Transport::Quic : Transport::WebSocket;
}

std::string compose_ws_url(const Args& args) {
  if (!args.api_key) return args.url;
  // A URL that already has a query gets the key as one more parameter: with key "k", an ending
  // "/p?x=1" becomes "/p?x=1&api_key=k".
  const char* sep = args.url.find('?') != std::string::npos ? "&" : "?";
  return args.url + sep + "api_key=" + *args.api_key;
}

std::string quic_api_key(const Args& args) {
  return args.api_key.value_or(std::string());
}

}  // namespace scanner
