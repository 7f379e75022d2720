// Output filters on every view that pages, in the real korvane with piped input on a demo
// appliance: the lines the shell prints and those its children print pass the filters
// alike, each kept line byte for byte with its colours, below its header.

#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/paths.h"
#include "core/text.h"
#include "shell/shell.h"
#include "support/sandbox.h"
#include "support/show.h"

namespace korvane::shell {
namespace {

using testing::RunShell;
using testing::Sh;

const std::string kGoodbye = "\033[2m\n  Auf Wiedersehen.\n\033[0m\n";

class ShellFilters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Children start with a clean environment: the seed reads the sandbox's own again.
    Sh(". /run/korvane-sandbox.env && '" KORVANE_SOURCE_DIR "/scripts/seed-demo-appliance'");
    // The gateway in the ARP cache.
    Sh("ping -c1 -W5 10.99.0.1 >/dev/null");
    std::string log;
    for (int i = 1; i <= 30; ++i) log += "Dec 17 10:00:" + std::to_string(10 + i) + " fw kernel: Meldung " + std::to_string(i) + "\n";
    testing::SetState("journal/system", log);
    testing::SetState("journal/korvane-app.service", "Dec 17 10:00:00 fw api[1]: \033[32mbereit\033[0m\n");
  }

  // What one line prints between the banner and the goodbye; its errors in `err`.
  static std::string output(const std::string& line, std::string* err = nullptr) {
    const testing::ShellOutcome o = RunShell(line + "\n");
    EXPECT_EQ(o.status, 0);
    const std::string banner = Banner(ReadFileFirstLine(paths::kOsVersion), ReadFileFirstLine(paths::kAppVersion));
    std::string out = o.out;
    if (out.starts_with(banner)) out.erase(0, banner.size());
    if (out.ends_with(kGoodbye)) out.erase(out.size() - kGoodbye.size());
    if (err != nullptr) *err = o.err;
    return out;
  }
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines = Split(text, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string visible(const std::string& line) {
  static const std::regex escape("\033\\[[0-9;]*m");
  return ToLowerASCII(std::regex_replace(line, escape, ""));
}

bool isRule(const std::string& line) {
  const std::string v = TrimSpace(visible(line));
  return !v.empty() && v.find_first_not_of("\xE2\x94\x80") == std::string::npos;
}

// One word for the tokenizer, blanks and all.
std::string quoted(const std::string& text) {
  return text.find('"') == std::string::npos ? "\"" + text + "\"" : "'" + text + "'";
}

// A line of the view that is neither a heading nor its rule, nor blank.
bool isBody(const std::vector<std::string>& lines, std::size_t i) {
  if (TrimSpace(visible(lines[i])).empty() || isRule(lines[i])) return false;
  return i + 1 >= lines.size() || !isRule(lines[i + 1]);
}

TEST_F(ShellFilters, EveryPagedViewFiltersItsOwnAndItsChildrensLines) {
  const std::vector<std::string> views = {
      "show system status", "show system version", "show system performance", "show network interfaces",
      "show network routes", "show network arp", "show ha", "show service status", "show firewall rules",
      "show dns status", "show log system 20", "show log korvane 5", "show certificate", "help", "?",
      "show ?", "help set", "diagnose netstat",
  };
  for (const std::string& view : views) {
    SCOPED_TRACE(view);
    // 1. Lines the view prints alike twice and that hold no figure (load, memory, times)
    //    are the ones to compare; the last of them is often a child's.
    const std::vector<std::string> first = linesOf(output(view));
    const std::vector<std::string> second = linesOf(output(view));
    const std::set<std::string> again(second.begin(), second.end());
    std::vector<std::size_t> stable;
    std::size_t chosen = first.size();
    for (std::size_t i = 0; i < first.size(); ++i) {
      if (!isBody(first, i) || !again.contains(first[i])) continue;
      if (visible(first[i]).find_first_of("0123456789") == std::string::npos) stable.push_back(i);
      chosen = i;
    }
    if (!stable.empty()) chosen = stable.back();
    if (chosen == first.size()) {
      ADD_FAILURE() << "no line to look for in:\n" << Join(first, "\n");
      continue;
    }
    const std::string& line = first[chosen];
    const std::string text = std::string(TrimSpace(visible(line)));

    // 2. include: that line as it was, colours and all, below the nearest heading above it.
    const std::string included = output(view + " | include " + quoted(ToUpperASCII(text)));
    const std::vector<std::string> kept = linesOf(included);
    EXPECT_NE(std::find(kept.begin(), kept.end(), line), kept.end()) << included;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (isBody(kept, i)) {
        EXPECT_NE(visible(kept[i]).find(text), std::string::npos) << kept[i];
      }
    }
    std::size_t heading = chosen;
    while (heading > 0 && !isRule(first[heading])) --heading;
    if (isRule(first[heading]) && heading > 0 && !TrimSpace(visible(first[heading - 1])).empty()) {
      EXPECT_NE(included.find(first[heading - 1] + "\n" + first[heading] + "\n"), std::string::npos)
          << "the heading " << first[heading - 1] << " is gone from:\n" << included;
    }

    // 3. exclude: every other stable line, without the chosen one.
    const std::string excluded = output(view + " | exclude " + quoted(text));
    const std::vector<std::string> rest = linesOf(excluded);
    const std::set<std::string> left(rest.begin(), rest.end());
    EXPECT_FALSE(left.contains(line));
    for (const std::size_t i : stable) {
      if (visible(first[i]).find(text) == std::string::npos) {
        EXPECT_TRUE(left.contains(first[i])) << first[i];
      }
    }

    // 4. count after include; no-more passes everything.
    std::size_t matching = 0;
    for (std::size_t i = 0; i < first.size(); ++i) matching += visible(first[i]).find(text) != std::string::npos;
    EXPECT_EQ(output(view + " | include " + quoted(text) + " | count"), std::to_string(matching) + " Zeilen\n");
    const std::vector<std::string> all = linesOf(output(view + " | no-more"));
    const std::set<std::string> passed(all.begin(), all.end());
    for (const std::size_t i : stable) EXPECT_TRUE(passed.contains(first[i])) << first[i];
  }
}

TEST_F(ShellFilters, FiltersOutsideThePagedViewsAndUnknownFiltersAreErrors) {
  const std::string here = "Filter nach | gibt es nur bei: show, diagnose netstat, help";
  const std::string filters = "\n  Optionen: include, exclude, count, no-more";
  struct Case {
    std::string line, err;
  };
  const Case cases[] = {
      {"set hostname filtered | count", here},
      {"diagnose ping 1.1.1.1 | include bytes", here},
      {"execute reboot | no-more", here},
      {"| count", here},
      {"show system | grep x", "unbekannter Filter: grep" + filters},
      {"show system |", "Filter fehlt nach |" + filters},
      {"show system | include", "usage: | include <text>"},
  };
  testing::ClearCalls();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string err;
    EXPECT_EQ(output(c.line, &err), "");
    EXPECT_EQ(err, "\n  \033[31m" + c.err + "\033[0m\n\n");
  }
  // Nothing ran: no host name set, no ping sent, no reboot.
  for (const std::string& call : testing::SandboxCalls()) {
    EXPECT_EQ(call.find("hostnamectl"), std::string::npos) << call;
    EXPECT_EQ(call.find("shutdown"), std::string::npos) << call;
  }
}

TEST_F(ShellFilters, QuestionMarkAfterTheBarListsTheFilters) {
  const std::string all =
      "\n  \033[36minclude <text>\033[0m  \033[2mnur Zeilen mit diesem Text\033[0m\n"
      "  \033[36mexclude <text>\033[0m  \033[2mZeilen mit diesem Text auslassen\033[0m\n"
      "  \033[36mcount\033[0m           \033[2mZeilen zählen\033[0m\n"
      "  \033[36mno-more\033[0m         \033[2mohne Pager ausgeben\033[0m\n\n";
  EXPECT_EQ(output("show system | ?"), all);
  EXPECT_EQ(output("help | include x | ?"), all);
  EXPECT_EQ(output("show log system | inc ?"), "\n  \033[36minclude <text>\033[0m  \033[2mnur Zeilen mit diesem Text\033[0m\n\n");
}

TEST_F(ShellFilters, AFilterNeverChangesWhatTheCommandGets) {
  // The words after "|" never reach the command: journalctl is asked for the 20 lines.
  const std::vector<std::string> lines = linesOf(output("show log system 20"));
  std::size_t last = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (isBody(lines, i)) last = i;
  }
  ASSERT_LT(last, lines.size());
  const std::string text = std::string(TrimSpace(visible(lines[last])));
  std::size_t matching = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) matching += isBody(lines, i) && visible(lines[i]).find(text) != std::string::npos;
  testing::ClearCalls();
  EXPECT_EQ(output("show log system 20 | include " + quoted(text) + " | count"), std::to_string(matching) + " Zeilen\n");
  bool asked = false;
  for (const std::string& call : testing::SandboxCalls()) {
    if (call.find("journalctl") == std::string::npos) continue;
    asked = true;
    EXPECT_EQ(call.find(text), std::string::npos) << call;
    EXPECT_EQ(call.find("include"), std::string::npos) << call;
  }
  EXPECT_TRUE(asked);
}

}  // namespace
}  // namespace korvane::shell
