// The process entry: the runtime, the command line, the terminal session, the loop.

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "main/args.hpp"
#include "main/feed_task.hpp"
#include "main/main_loop.hpp"
#include "main/runtime.hpp"
#include "term/fatal_hook.hpp"
#include "term/input.hpp"
#include "term/session.hpp"
#include "term/terminal.hpp"

namespace scanner {
namespace {

// Wraps a terminal failure in the program's error type.
template <class F>
Status attempt(const char* what, F&& step) {
  try {
    step();
    return ok_status();
  } catch (const std::exception& e) {
    return Error(e.what()).context(what);
  }
}

// The main body, from the parsed arguments to the quit path. Every step that fails ends
// it at once; the objects built so far give the terminal back as they go.
Status run(Runtime& runtime, const Args& args) {
  term::FatalHook hook;

  std::optional<term::Session> session;
  if (auto s =
          attempt("cannot take over the terminal", [&] { session.emplace(STDIN_FILENO, STDOUT_FILENO); });
      !s)
    return s;

  std::optional<term::Terminal> terminal;
  std::optional<term::Input> input;
  if (auto s = attempt("cannot open the terminal",
                       [&] {
                         terminal.emplace(STDOUT_FILENO);
                         input.emplace(STDIN_FILENO);
                       });
      !s)
    return s;

  const SharedApp shared = make_shared_app(args.max_rows);
  start_feed(runtime.context(), args, shared);

  if (auto s = attempt("terminal failure", [&] { run_loop(*terminal, *input, shared); }); !s) return s;

  return attempt("cannot restore the terminal", [&] { session->restore(); });
}

int entry(int argc, char** argv) {
  std::optional<Runtime> runtime;
  try {
    runtime.emplace();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
    return 1;
  }

  // Help, version and usage errors end here, before the terminal is touched; the runtime
  // is shut down first so that no worker outlives the exit.
  auto parsed = parse_args(std::vector<std::string>(argv, argv + argc));
  if (auto* exit = std::get_if<ParseExit>(&parsed)) {
    runtime.reset();
    std::fwrite(exit->out.data(), 1, exit->out.size(), stdout);
    std::fwrite(exit->err.data(), 1, exit->err.size(), stderr);
    return exit->status;
  }

  Status status = run(*runtime, std::get<Args>(parsed));
  runtime.reset();
  if (!status) {
    std::fprintf(stderr, "Error: %s\n", status.error().detailed().c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace scanner

int main(int argc, char** argv) {
  return scanner::entry(argc, argv);
}
