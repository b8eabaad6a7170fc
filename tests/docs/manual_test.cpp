// The manual pages and the bash, zsh and fish completions against the programs themselves:
// every option that --help lists is documented with the same default and completed, with its
// value's name and choices, and nothing else is; the pages render without a single groff
// warning. zsh and fish run for real, on the completions the build wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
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

// Long option -> what --help writes after it before the description: "" for a flag, else
// CLI11's "TYPE[:CHECK]...[=default]" and notes such as "REQUIRED".
std::map<std::string, std::string> help_entries(const Program& p) {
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
    options[m[1]] = entry.empty() ? entry : entry.substr(1);
  }
  return options;
}

// Long option -> its default as --help shows it ("" when it shows none).
std::map<std::string, std::string> help_options(const Program& p) {
  std::map<std::string, std::string> options;
  for (const auto& [option, entry] : help_entries(p)) {
    const auto eq = entry.rfind('=');
    options[option] = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
  }
  return options;
}

// Long option -> the name of its value (URL, FILE, TEXT, ...); flags are left out.
std::map<std::string, std::string> help_value_names(const Program& p) {
  std::map<std::string, std::string> names;
  for (const auto& [option, entry] : help_entries(p))
    if (!entry.empty()) names[option] = entry.substr(0, entry.find_first_of(":= "));
  return names;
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
      for (auto it = std::sregex_iterator(tag.begin(), tag.end(), long_option); it != std::sregex_iterator();
           ++it)
        last = it->str();
      current = last;
      if (!current.empty()) {
        // A second entry would be read into the first one's text, unnoticed.
        EXPECT_FALSE(options.contains(current)) << p.name << "'s page has two entries for " << current;
        options[current];
      }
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

enum class Shell { Bash, Zsh, Fish };
const Shell shells[] = {Shell::Bash, Shell::Zsh, Shell::Fish};

const char* shell_name(Shell shell) {
  return shell == Shell::Bash ? "bash" : shell == Shell::Zsh ? "zsh" : "fish";
}

// A command line typed so far: the program and its words, the last one being completed.
struct Typed {
  const Program& program;
  std::vector<std::string> words;
  std::string text() const {
    std::string t = program.name;
    for (const auto& w : words) t += " " + w;
    return t;
  }
};

// Splits output into blocks at empty lines; each block's lines up to a tab (fish writes the
// description after one) form a set.
std::vector<std::set<std::string>> blocks(const std::string& out) {
  std::vector<std::set<std::string>> all(1);
  std::istringstream lines(out);
  for (std::string l; std::getline(lines, l);) {
    if (l.empty()) {
      all.emplace_back();
      continue;
    }
    all.back().insert(l.substr(0, l.find('\t')));
  }
  all.pop_back();  // after the last empty line
  return all;
}

// What bash offers: the program's completion function run on the words.
std::set<std::string> complete_bash(const Typed& typed, const std::string& dir) {
  std::string function = std::string("_") + typed.program.name;
  for (char& c : function) c = c == '-' ? '_' : c;
  std::string array = std::string(typed.program.name);
  for (const auto& w : typed.words) array += " '" + w + "'";
  const std::string script_path = ::testing::TempDir() + "/complete-" + std::to_string(::getpid()) + ".bash";
  std::ofstream(script_path) << "cd '" << dir << "' || exit 1\n"
                             << "source '" << COMPLETIONS_DIR << "/" << typed.program.name << "' || exit 1\n"
                             << "COMP_WORDS=(" << array << ")\nCOMP_CWORD=" << typed.words.size() << "\n"
                             << function << " || exit 1\n"
                             << "printf '%s\\n' \"${COMPREPLY[@]}\" ''\n";
  const auto r = run({"bash", script_path});
  EXPECT_EQ(r.status, 0) << r.out;
  const auto offered = blocks(r.out);
  if (offered.size() != 1) return {};
  // Each word once: the set would hide a word the function's word list holds twice.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n') - 1, std::ssize(offered.front())) << r.out;
  return offered.front();
}

// What each shell offers on Tab after each of the lines, in `dir`. zsh and fish load the
// built completions the way they load installed ones: zsh by its fpath and compinit, fish by
// its fish_complete_path for a command found in PATH. With `hints`, zsh's texts shown above
// the matches (the value name) in place of the matches, and fish's descriptions.
std::vector<std::set<std::string>> complete(Shell shell, const std::vector<Typed>& lines,
                                            const std::string& dir = ".", bool hints = false) {
  std::vector<std::set<std::string>> offered;
  if (shell == Shell::Bash) {
    for (const auto& typed : lines) offered.push_back(complete_bash(typed, dir));
    return offered;
  }
  std::vector<std::string> argv = {"env", "-C", dir};
  if (shell == Shell::Zsh) {
    argv.insert(argv.end(), {"zsh", ZSH_COMPLETE_SCRIPT});
    if (hints) argv.push_back("--hints");
    argv.push_back(std::string(SHELL_COMPLETIONS_DIR) + "/zsh");
  } else {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    for (const auto& p : programs()) path = std::filesystem::path(p.path).parent_path().string() + ":" + path;
    // Each candidate comes as "match<TAB>description"; hints keep the description's first word.
    const std::string each =
        hints ? R"(complete -C $line | string replace -r '\t(\S*).*' ' $1')" : "complete -C $line";
    argv.insert(argv.end(),
                {"PATH=" + path, "fish", "--no-config", "-c",
                 "set -p fish_complete_path $argv[1]; for line in $argv[2..]; " + each + "; echo; end",
                 std::string(SHELL_COMPLETIONS_DIR) + "/fish"});
  }
  for (const auto& typed : lines) argv.push_back(typed.text());
  const auto r = run(argv);
  EXPECT_EQ(r.status, 0) << r.out;
  offered = blocks(r.out);
  EXPECT_EQ(offered.size(), lines.size()) << r.out;
  offered.resize(lines.size());
  return offered;
}

TEST(Completions, OfferEveryOptionOfHelp) {
  for (const auto shell : shells) {
    for (const auto& p : programs()) {
      SCOPED_TRACE(std::string(shell_name(shell)) + " " + p.name);
      EXPECT_EQ(complete(shell, {{p, {"--"}}}).front(), keys(help_options(p)));
    }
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
    Typed typed;
    std::set<std::string> expected;
  };
  const Case cases[] = {
      {{tui, {"--pro"}}, {"--protocol"}},
      {{tui, {"--protocol", ""}}, {"ws", "quic"}},
      {{tui, {"--protocol", "q"}}, {"quic"}},
      {{record, {"--pro"}}, {"--protocol"}},
      {{record, {"--protocol", ""}}, {"ws", "quic"}},
      {{tui, {"--url", ""}}, {}},  // a URL is not a file name
      {{sim, {"--script", "m"}}, {"morning.feed"}},
      {{sim, {"--cert", ""}}, {"morning.feed", "chain.pem"}},
      {{sim, {"--script-end", ""}}, {"hold", "close"}},
      {{sim, {"--violation", ""}}, {"masked", "rsv", "opcode", "long-control"}},
      {{record, {"--output", "mor"}}, {"morning.feed"}},
  };
  std::vector<Typed> lines;
  for (const auto& c : cases) lines.push_back(c.typed);
  for (const auto shell : shells) {
    const auto offered = complete(shell, lines, dir);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(std::string(shell_name(shell)) + ": " + lines[i].text());
      EXPECT_EQ(offered[i], cases[i].expected);
    }
  }
}

// zsh shows the value's name when Tab is pressed after an option; fish shows it at the head of
// the option's description.
TEST(Completions, NameEachOptionsValue) {
  for (const auto& p : programs()) {
    SCOPED_TRACE(p.name);
    const auto names = help_value_names(p);
    ASSERT_FALSE(names.empty());
    std::vector<Typed> lines;
    for (const auto& [option, name] : names) lines.push_back({p, {option, ""}});
    const auto zsh_shown = complete(Shell::Zsh, lines, ".", true);
    const auto fish_shown = complete(Shell::Fish, {{p, {"--"}}}, ".", true).front();
    std::size_t i = 0;
    for (const auto& [option, name] : names) {
      EXPECT_TRUE(zsh_shown[i++].contains(name)) << "zsh after " << option << " does not show " << name;
      // "NAME: text", or only "NAME" for an option that --help gives no text.
      EXPECT_TRUE(fish_shown.contains(option + " " + name + ":") || fish_shown.contains(option + " " + name))
          << "fish does not describe " << option << " by " << name;
    }
  }
}

}  // namespace
