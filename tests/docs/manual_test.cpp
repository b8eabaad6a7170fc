// The manual pages and the bash completions against the programs themselves: every option
// that --help lists is documented with the same default and completed, and nothing else is;
// the pages render without a single groff warning.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.hpp"

namespace {

struct Program {
  const char* name;
  const char* path;
};

const std::vector<Program>& programs() {
  static const std::vector<Program> all = {
      {"scanner-tui", SCANNER_TUI_PATH},
      {"scanner-sim", SCANNER_SIM_PATH},
      {"scanner-record", SCANNER_RECORD_PATH},
  };
  return all;
}

using test_support::run;

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string page_path(const Program& p) {
  return std::string(MAN_DIR) + "/" + p.name + ".1";
}

// Long option -> its default as --help shows it ("" when it shows none).
std::map<std::string, std::string> help_options(const Program& p) {
  const auto help = run({p.path, "--help"});
  EXPECT_EQ(help.status, 0) << p.name;
  std::map<std::string, std::string> options;
  // Option lines start with blanks and a dash; the text around them (footers) does not.
  static const std::regex line(R"(^\s+(?:-\w,)?(--[A-Za-z0-9][A-Za-z0-9-]*)(.*)$)");
  std::istringstream lines(help.out);
  for (std::string l; std::getline(lines, l);) {
    std::smatch m;
    if (!std::regex_match(l, m, line)) continue;
    // CLI11 writes "--name TYPE=default", then two or more blanks and the help text.
    std::string entry = m[2];
    entry = entry.substr(0, entry.find("  "));
    const auto eq = entry.rfind('=');
    options[m[1]] = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
  }
  return options;
}

std::string unescape(std::string roff) {
  for (std::size_t at; (at = roff.find("\\-")) != std::string::npos;) roff.erase(at, 1);
  return roff;
}

// Long option -> the text of its entry, from the OPTIONS section of the page.
std::map<std::string, std::string> page_options(const Program& p) {
  std::istringstream lines(read_file(page_path(p)));
  std::map<std::string, std::string> options;
  bool in_options = false;
  bool after_tp = false;
  std::string current;
  static const std::regex long_option(R"(--[a-z0-9][a-z0-9-]*)");
  for (std::string l; std::getline(lines, l);) {
    if (l.starts_with(".SH ")) in_options = l == ".SH OPTIONS";
    if (!in_options) continue;
    if (after_tp) {
      after_tp = false;
      std::smatch m;
      const std::string tag = unescape(l);
      std::string last;
      for (auto it = std::sregex_iterator(tag.begin(), tag.end(), long_option); it != std::sregex_iterator(); ++it)
        last = it->str();
      current = last;
      if (!current.empty()) options[current];
      continue;
    }
    if (l == ".TP") {
      after_tp = true;
      current.clear();
      continue;
    }
    if (l.starts_with(".SS")) current.clear();
    if (!current.empty()) options[current] += unescape(l) + "\n";
  }
  return options;
}

std::set<std::string> keys(const std::map<std::string, std::string>& m) {
  std::set<std::string> out;
  for (const auto& [k, v] : m) out.insert(k);
  return out;
}

TEST(ManualPages, ListEveryOptionOfHelpWithItsDefault) {
  for (const auto& p : programs()) {
    SCOPED_TRACE(p.name);
    const auto help = help_options(p);
    const auto page = page_options(p);
    ASSERT_GE(help.size(), 5u) << "too few options read from --help";
    EXPECT_EQ(keys(page), keys(help));
    for (const auto& [option, value] : help) {
      if (value.empty() || !page.contains(option)) continue;
      EXPECT_NE(page.at(option).find("Default: \\fB" + value + "\\fP"), std::string::npos)
          << option << " shows default [" << value << "] in --help; the page says:\n"
          << page.at(option);
    }
  }
}

TEST(ManualPages, RenderWithoutWarnings) {
  for (const auto& p : programs()) {
    SCOPED_TRACE(p.name);
    const auto lint = run({"groff", "-man", "-ww", "-z", "-Tutf8", page_path(p)});
    EXPECT_EQ(lint.status, 0);
    EXPECT_EQ(lint.out, "");
    // The page names the program and its version, as the program does.
    const auto version = run({p.path, "--version"});
    EXPECT_EQ(version.status, 0);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(version.out, m, std::regex(R"(\d+\.\d+\.\d+)"))) << version.out;
    EXPECT_NE(read_file(page_path(p)).find("\"scanner-tui " + m.str() + "\""), std::string::npos);
  }
}

// What the completion function of a program offers for the words typed so far.
std::set<std::string> complete(const Program& p, const std::vector<std::string>& words,
                               const std::string& dir = ".") {
  std::string function = std::string("_") + p.name;
  for (char& c : function) c = c == '-' ? '_' : c;
  std::string array = std::string(p.name);
  for (const auto& w : words) array += " '" + w + "'";
  const std::string script_path = ::testing::TempDir() + "/complete-" + std::to_string(::getpid()) + ".bash";
  std::ofstream(script_path) << "cd '" << dir << "' || exit 1\n"
                             << "source '" << COMPLETIONS_DIR << "/" << p.name << "' || exit 1\n"
                             << "COMP_WORDS=(" << array << ")\nCOMP_CWORD=" << words.size() << "\n"
                             << function << " || exit 1\n"
                             << "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  const auto r = run({"bash", script_path});
  EXPECT_EQ(r.status, 0) << r.out;
  std::set<std::string> offered;
  std::istringstream lines(r.out);
  for (std::string l; std::getline(lines, l);)
    if (!l.empty()) offered.insert(l);
  return offered;
}

TEST(Completions, OfferEveryOptionOfHelp) {
  for (const auto& p : programs()) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(complete(p, {"--"}), keys(help_options(p)));
  }
}

TEST(Completions, OfferValuesAndFileNames) {
  const std::string dir = ::testing::TempDir() + "/completion-files-" + std::to_string(::getpid());
  ASSERT_EQ(run({"mkdir", "-p", dir}).status, 0);
  ASSERT_EQ(run({"touch", dir + "/morning.feed", dir + "/chain.pem"}).status, 0);
  const Program& tui = programs()[0];
  const Program& sim = programs()[1];
  const Program& record = programs()[2];
  struct Case {
    const Program& program;
    std::vector<std::string> words;
    std::set<std::string> expected;
  };
  const Case cases[] = {
      {tui, {"--pro"}, {"--protocol"}},
      {tui, {"--protocol", ""}, {"ws", "quic"}},
      {tui, {"--protocol", "q"}, {"quic"}},
      {record, {"--protocol", ""}, {"ws", "quic"}},
      {tui, {"--url", ""}, {}},  // a URL is not a file name
      {sim, {"--script", "m"}, {"morning.feed"}},
      {sim, {"--cert", ""}, {"morning.feed", "chain.pem"}},
      {sim, {"--script-end", ""}, {"hold", "close"}},
      {record, {"--output", "mor"}, {"morning.feed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program.name) + " " + c.words.front());
    EXPECT_EQ(complete(c.program, c.words, dir), c.expected);
  }
}

}  // namespace
