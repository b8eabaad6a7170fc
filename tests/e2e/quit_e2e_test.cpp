// Ending the real client: by key, by signal, and with an error, and what the terminal looks
// like afterwards.

#include <gtest/gtest.h>
#include <signal.h>

#include "harness.hpp"
#include "scripts.hpp"

namespace e2e {
namespace {

struct QuitCase {
  const char* what;
  std::string key;  // a tmux key name, or empty to send `signal` instead
  int signal;
  std::string exit;
  // After a fault the hook gives the modes back but leaves the cursor as it was (hidden).
  std::string cursor = "1";
};

class Quit : public ::testing::TestWithParam<QuitCase> {};

TEST_P(Quit, RestoresTheTerminal) {
  const auto& c = GetParam();
  Sim sim(SNAPSHOT + "\n");
  Tmux tmux(client_command(sim.url()));
  auto [screen, ok] = tmux.wait_for([](const Screen& s) { return contains(s, "● Connected  │  5 symbols"); });
  ASSERT_TRUE(ok) << joined(screen);
  ASSERT_EQ(tmux.format("#{alternate_on} #{mouse_any_flag} #{cursor_flag}"), "1 1 0");

  if (!c.key.empty()) {
    tmux.send(c.key, c.key.size() == 1);
  } else {
    const auto pid = tmux.client_pid();
    ASSERT_TRUE(pid) << "client process not found";
    ::kill(*pid, c.signal);
  }
  std::tie(screen, ok) = tmux.wait_for([](const Screen& s) { return contains(s, "TTY:"); });
  ASSERT_TRUE(ok) << joined(screen);
  EXPECT_TRUE(contains(screen, c.exit)) << joined(screen);
  // Line editing and echo are back, and the normal screen shows the shell's output.
  EXPECT_TRUE(contains(screen, "TTY:icanon echo")) << joined(screen);
  EXPECT_FALSE(contains(screen, "glintmoss Scanner")) << joined(screen);
  EXPECT_EQ(
      tmux.format("#{alternate_on} #{mouse_any_flag} #{mouse_button_flag} #{mouse_sgr_flag} #{cursor_flag}"),
      "0 0 0 0 " + c.cursor);
}

INSTANTIATE_TEST_SUITE_P(Ways, Quit,
                         ::testing::Values(QuitCase{"q", "q", 0, "EXIT:0"},
                                           QuitCase{"control_c", "C-c", 0, "EXIT:0"},
                                           QuitCase{"sigterm", "", SIGTERM, "EXIT:143"},
                                           QuitCase{"sighup", "", SIGHUP, "EXIT:129"},
                                           QuitCase{"sigint", "", SIGINT, "EXIT:130"},
                                           QuitCase{"sigsegv", "", SIGSEGV, "EXIT:139", "0"},
                                           QuitCase{"sigabrt", "", SIGABRT, "EXIT:134", "0"}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(QuitInSearch, QIsTypedThenEscAndQQuit) {
  Sim sim(SNAPSHOT + "\n");
  Tmux tmux(client_command(sim.url()));
  auto [screen, ok] = tmux.wait_for([](const Screen& s) { return contains(s, "● Connected"); });
  ASSERT_TRUE(ok) << joined(screen);
  tmux.send("/", true);
  tmux.send("q", true);
  std::tie(screen, ok) = tmux.wait_for([](const Screen& s) { return contains(s, "Search: q_"); });
  EXPECT_TRUE(ok) << joined(screen);
  // A key that follows Esc within the escape-sequence wait is Alt with that key, as in any
  // terminal program: the q goes only once the Esc has shown.
  tmux.send("Escape");
  std::tie(screen, ok) = tmux.wait_for([](const Screen& s) { return !contains(s, "Search:"); });
  ASSERT_TRUE(ok) << joined(screen);
  tmux.send("q", true);
  std::tie(screen, ok) = tmux.wait_for([](const Screen& s) { return contains(s, "EXIT:0"); });
  EXPECT_TRUE(ok) << joined(screen);
}

TEST(QuitOnError, NoTerminalIsAnError) {
  const auto r = run({SCANNER_TUI_PATH, "--url", "ws://127.0.0.1:9/ws"}, "/dev/null");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("Error: ", 0), 0u) << r.out;
  EXPECT_EQ(r.out.back(), '\n');
  // Nothing was switched on, so nothing is switched off either.
  EXPECT_EQ(r.out.find("\x1b[?1049h"), std::string::npos);
}

// Standard output that is no terminal fails the first frame, after raw mode went on: the
// error is reported on a terminal that works again.
TEST(QuitOnError, ErrorAfterTakeoverRestoresTheTerminal) {
  Tmux tmux(client_command("ws://127.0.0.1:9/ws", ">/dev/null"));
  auto [screen, ok] = tmux.wait_for([](const Screen& s) { return contains(s, "TTY:"); });
  ASSERT_TRUE(ok) << joined(screen);
  EXPECT_TRUE(contains(screen, "Error: ")) << joined(screen);
  EXPECT_TRUE(contains(screen, "EXIT:1")) << joined(screen);
  EXPECT_TRUE(contains(screen, "TTY:icanon echo")) << joined(screen);
  EXPECT_EQ(tmux.format("#{alternate_on} #{mouse_any_flag} #{cursor_flag}"), "0 0 1");
}

TEST(QuitOnError, UsageErrorsNeverTouchTheTerminal) {
  const auto help = run({SCANNER_TUI_PATH, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--max-rows"), std::string::npos);
  EXPECT_EQ(help.out.find('\x1b'), std::string::npos);
  const auto bad = run({SCANNER_TUI_PATH, "--max-rows", "many"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace e2e
