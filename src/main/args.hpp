#pragma once
// The command line: the program's whole configuration.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/version.hpp"

namespace scanner {

inline constexpr const char* COMMAND_NAME = "scanner-tui";
inline constexpr const char* ABOUT_TEXT = "Terminal UI for GlintMoss market scanner";

std::string default_ws_url();
std::string default_quic_url();

struct Args {
  std::string url;
  std::size_t max_rows = 50;
  std::string protocol;
  std::string quic_url;
  std::optional<std::string> api_key;

  // Parses the process arguments. Help and version print on standard output and end the
  // process with status 0; a usage error prints on standard error and ends it with status 2.
  static Args parse(int argc, const char* const* argv);
};

// What parsing gave without ending the process: the arguments, or the exit status and the
// text for standard output (help, version) or standard error (usage error).
struct ParseExit {
  int status;
  std::string out;
  std::string err;
};
std::variant<Args, ParseExit> parse_args(const std::vector<std::string>& argv);

// Derived configuration.
enum class Transport { WebSocket, Quic };
Transport choose_transport(const Args& args);
// The WebSocket URL with the API key in its query (url unchanged when there is no key).
std::string compose_ws_url(const Args& args);
// The key handed to the QUIC feed: the key text, or the empty text.
std::string quic_api_key(const Args& args);

}  // namespace scanner
