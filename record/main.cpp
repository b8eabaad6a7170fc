// scanner-record: records a live scanner feed as a script that scanner-sim plays back.

#include <cstdio>
#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "options.hpp"
#include "recorder.hpp"

// Turns whatever parsing and recording come to into an exit status: the parser's own for help,
// version or bad usage, 1 for a failed recording, 0 otherwise.
int main(int argc, char** argv) {
  using namespace scanner;
  auto parsed = record::parse_options(std::vector<std::string>(argv, argv + argc));
  if (auto* exit = std::get_if<ParseExit>(&parsed)) {
    std::fwrite(exit->out.data(), 1, exit->out.size(), stdout);
    std::fwrite(exit->err.data(), 1, exit->err.size(), stderr);
    return exit->status;
  }
  // The lambda turns an exception into a Status, so a throw and a returned error share one message
  // format and exit path.
  Status status = [&] {
    try {
      return record::record(std::get<record::RecordOptions>(parsed));
    } catch (const std::exception& e) {
      return Status(Error(e.what()));
    }
  }();
  if (!status) {
    std::fprintf(stderr, "Error: %s\n", status.error().detailed().c_str());
    return 1;
  }
  return 0;
}
