/*
 * Describes the command line to CLI11 and returns either the filled options or the texts and exit
 * status to end with. Parsing writes straight into the options through references, so their
 * defaults are set before the options are registered. Nothing is printed here; the caller does
 * that.
 */
#include "options.hpp"

#include <CLI/CLI.hpp>
#include <sstream>

namespace scanner::record {

std::variant<RecordOptions, ParseExit> parse_options(const std::vector<std::string>& argv) {
  CLI::App app{"Records a scanner feed as a script that scanner-sim plays back", RECORD_COMMAND};
  app.set_help_flag("-h,--help", "Print help");
  app.set_version_flag("-V,--version", std::string(RECORD_COMMAND) + " " + VERSION_TEXT, "Print version");

  RecordOptions o;
  // capture_default_str reads the value as it is at that call, so setting these later would leave
  // them out of the help.
  o.feed.url = default_ws_url();
  o.feed.protocol = "ws";
  o.feed.quic_url = default_quic_url();

  app.add_option("--output", o.output, "Script file to write (replaced if it exists)")
      ->type_name("FILE")
      ->required();
  app.add_option("--duration", o.duration, "Stop after this many seconds")
      ->type_name("SECONDS")
      ->check(CLI::PositiveNumber);
  app.add_option("--messages", o.messages, "Stop after this many feed texts")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  // The feed options, with scanner-tui's names, help texts and defaults.
  app.add_option("--url", o.feed.url, "WebSocket URL (glintmoss-api or direct market-scanner)")
      ->type_name("URL")
      ->capture_default_str();
  app.add_option("--protocol", o.feed.protocol, "Transport protocol: \"ws\" or \"quic\"")
      ->type_name("PROTOCOL")
      ->capture_default_str();
  app.add_option("--quic-url", o.feed.quic_url, "QUIC endpoint URL")->type_name("QUIC_URL")->capture_default_str();
  app.add_option("--api-key", o.feed.api_key, "API key for glintmoss-api authentication")->type_name("API_KEY");

  std::ostringstream out, err;
  // CLI11 takes a vector of arguments last first, which puts the program name at the back:
  // {scanner-record, --output, x} becomes {x, --output} after the pop.
  std::vector<std::string> reversed(argv.rbegin(), argv.rend());
  if (!reversed.empty()) reversed.pop_back();  // the program name
  try {
    app.parse(reversed);
  } catch (const CLI::Success& e) {  // help and version
    // Success derives from ParseError, so this handler must stay first, or help would exit with 2.
    app.exit(e, out, err);
    return ParseExit{0, out.str(), err.str()};
  } catch (const CLI::ParseError& e) {
    app.exit(e, out, err);
    return ParseExit{2, out.str(), err.str()};
  }
  return o;
}

}  // namespace scanner::record
