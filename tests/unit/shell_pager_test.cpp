#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fd.h"
#include "core/files.h"
#include "core/process.h"
#include "core/text.h"
#include "shell/pager.h"

namespace korvane::shell {
namespace {

TEST(ShellPager, PagedOnlyAtATerminalThatCanDoMore) {
  struct Case {
    bool input;
    bool output;
    const char* term;
    bool want;
  };
  const Case cases[] = {
      {true, true, "xterm", true},       {true, true, "linux", true},   {true, true, "vt220", true},
      {true, true, "dumb", false},       {true, true, "", false},       {true, true, nullptr, false},
      {true, false, "xterm", false},     {false, true, "xterm", false}, {false, false, "xterm", false},
      {true, true, "dumb-ish", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term == nullptr ? "(unset)" : c.term) + (c.input ? " in" : "") + (c.output ? " out" : ""));
    EXPECT_EQ(PagingWanted(c.input, c.output, c.term), c.want);
  }
}

TEST(ShellPager, LessRunsSecureWithoutHistoryInUTF8) {
  struct Case {
    const char* ctype;
    std::string want;
  };
  const Case cases[] = {
      {"C.UTF-8", "LC_CTYPE=C.UTF-8"},
      {"de_DE.UTF-8", "LC_CTYPE=de_DE.UTF-8"},
      {"en_US.utf8", "LC_CTYPE=en_US.utf8"},
      {"C", "LC_CTYPE=C.UTF-8"},
      {"de_DE.ISO-8859-1", "LC_CTYPE=C.UTF-8"},
      {nullptr, "LC_CTYPE=C.UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ctype == nullptr ? "(none)" : c.ctype);
    EXPECT_EQ(PagerEnvironment(c.ctype),
              (std::vector<std::string>{"LESS=FRXMK", "LESSSECURE=1", "LESSHISTFILE=-", "LC_ALL=", c.want}));
  }
}

// A fed child reads what we write, and its variables replace those of ours it would keep.
TEST(ShellPager, AFedChildReadsOurPipeWithItsVariables) {
  char dirTemplate[] = "/tmp/korvane-fed.XXXXXX";
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  ::setenv("LC_ALL", "POSIX", 1);
  Result<FedChild> child = StartFed("sh", {"-c", "cat >\"$0/input\"; env >\"$0/env\"", dir},
                                    {"LC_ALL=", "LESS=FRXMK"});
  ::unsetenv("LC_ALL");
  ASSERT_FALSE(child.error) << child.error->message;
  ASSERT_EQ(WriteAll(child.value.input(), "zwei\nZeilen\n"), 0);
  EXPECT_FALSE(child.value.finish());

  EXPECT_EQ(ReadFile(dir + "/input").value_or(""), "zwei\nZeilen\n");
  std::vector<std::string> variables;
  for (const std::string& line : Split(ReadFile(dir + "/env").value_or(""), '\n')) {
    if (line.starts_with("LC_ALL=") || line.starts_with("LESS")) variables.push_back(line);
  }
  std::sort(variables.begin(), variables.end());
  EXPECT_EQ(variables, (std::vector<std::string>{"LC_ALL=", "LESS=FRXMK"}));
  std::filesystem::remove_all(dir);
}

TEST(ShellPager, AProgramThatIsMissingIsAnError) {
  Result<FedChild> child = StartFed("korvane-no-such-pager", {}, {});
  ASSERT_TRUE(child.error);
  EXPECT_EQ(child.error->message, "korvane-no-such-pager: Programm nicht gefunden");
}

}  // namespace
}  // namespace korvane::shell
