/*
 * Checks when the shell pages its output, what environment and keys it gives less, how terminal
 * rows are counted, and how a child process is fed through a pipe. The pure functions run from
 * tables of cases. Row counting comes in two steps: ScreenRows is fed the text, and FittedScreen
 * then uses that count to trim what goes to the screen. The child tests start real programs, write
 * to their input and call finish() before they read what the child left behind.
 */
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

// Both ends must be terminals and the terminal type must be set, non-empty and not exactly "dumb".
// The "dumb-ish" row pins a comparison of the whole word, so a prefix match would fail here.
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
    // Building a std::string from a null pointer is undefined, so the unset case gets a label of
    // its own.
    SCOPED_TRACE(std::string(c.term == nullptr ? "(unset)" : c.term) + (c.input ? " in" : "") + (c.output ? " out" : ""));
    EXPECT_EQ(PagingWanted(c.input, c.output, c.term), c.want);
  }
}

// A locale is kept only if its name ends in a UTF-8 spelling, "UTF-8" or "utf8"; the others, and
// none at all, become C.UTF-8.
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
    // LC_ALL is emptied because a non-empty one would override the LC_CTYPE that follows. The
    // vector comparison pins the order as well.
    EXPECT_EQ(PagerEnvironment(c.ctype),
              (std::vector<std::string>{"LESS=FRXMK", "LESSSECURE=1", "LESSHISTFILE=-", "LC_ALL=", c.want}));
  }
}

// A fed child reads what we write, and its variables replace those of ours it would keep.
TEST(ShellPager, AFedChildReadsOurPipeWithItsVariables) {
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char dirTemplate[] = "/tmp/korvane-fed.XXXXXX";
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  ::setenv("LC_ALL", "POSIX", 1);
  // The word after the script becomes $0, which hands the directory to sh without splicing it into
  // the script. Our own LC_ALL is POSIX at this moment, so a child that merely inherited it would
  // show that value.
  Result<FedChild> child = StartFed("sh", {"-c", "cat >\"$0/input\"; env >\"$0/env\"", dir},
                                    {"LC_ALL=", "LESS=FRXMK"});
  ::unsetenv("LC_ALL");
  ASSERT_FALSE(child.error) << child.error->message;
  ASSERT_EQ(WriteAll(child.value.input(), "zwei\nZeilen\n"), 0);
  // cat ends only at the end of its input and env runs after it, so the files are complete only
  // once finish() has returned.
  EXPECT_FALSE(child.value.finish());

  EXPECT_EQ(ReadFile(dir + "/input").value_or(""), "zwei\nZeilen\n");
  std::vector<std::string> variables;
  for (const std::string& line : Split(ReadFile(dir + "/env").value_or(""), '\n')) {
    // Duplicates are kept on purpose: an LC_ALL left over from the parent beside the new one would
    // appear as an extra element.
    if (line.starts_with("LC_ALL=") || line.starts_with("LESS")) variables.push_back(line);
  }
  std::sort(variables.begin(), variables.end());
  EXPECT_EQ(variables, (std::vector<std::string>{"LC_ALL=", "LESS=FRXMK"}));
  std::filesystem::remove_all(dir);
}

// Rows on a terminal of 10 columns, long lines wrapped; trailing blank lines do not
// count, whatever pieces the text arrives in.
TEST(ShellPager, RowsCountWrappedLinesAndNotTrailingBlankOnes) {
  struct Case {
    std::string name;
    std::string text;
    long rows;
  };
  const std::string a = "\u00e4";  // one column, two bytes
  // Worked at width 10: 25 columns fill 10 + 10 + 5, three rows. A tab after 4 columns moves to 8
  // and the x makes 9, still one row; after 9 columns the next stop is 16, past the edge, so two.
  // Five control characters take two columns each, and the x is the eleventh.
  const Case cases[] = {
      {"nothing", "", 0},
      {"one line", "abc\n", 1},
      {"no line feed at the end", "abc", 1},
      {"exactly the width", "0123456789\n", 1},
      {"one more than the width", "0123456789x\n", 2},
      {"25 columns", std::string(25, 'x') + "\n", 3},
      {"umlauts count one column each", Repeat(a, 10) + "\n" + Repeat(a, 11) + "\n", 3},
      {"colours take none", "\033[1;32m0123456789\033[0m\n", 1},
      {"a tab goes to the next stop", "1234\tx\n", 1},
      {"a tab past the width", "123456789\tx\n", 2},
      {"control characters show as ^X", "\x01\x02\x03\x04\x05x\n", 2},
      {"an empty line inside counts", "a\n\nb\n", 3},
      {"trailing empty lines do not", "a\n\n\n", 1},
      {"nor trailing blanks and colours", "a\n  \n\033[0m\n   ", 1},
      {"only empty lines", "\n\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenRows whole(10);
    whole.add(c.text);
    EXPECT_EQ(whole.rows(), c.rows);
    // Single bytes split umlauts and colour sequences across calls, so ScreenRows has to carry an
    // unfinished sequence from one add() to the next.
    ScreenRows bytewise(10);
    for (char ch : c.text) bytewise.add(std::string_view(&ch, 1));
    EXPECT_EQ(bytewise.rows(), c.rows);
    // The table holds no expected contentEnd(); the check is only that both ways of feeding agree.
    EXPECT_EQ(bytewise.contentEnd(), whole.contentEnd());
  }
}

// Output that fits keeps its trailing empty lines only where they fit; the escape
// sequences of the others still go out, so no colour stays on.
TEST(ShellPager, AScreenfulKeepsTheEmptyLinesThatFit) {
  struct Case {
    std::string text;
    long rows;
    std::string want;
  };
  // With 3 rows, "a", "b" and one empty line fit; with 2 the empty line goes. The "Ende" case has
  // three rows of content against a limit of 2 and loses none of them: only what trails the
  // content is trimmed.
  const Case cases[] = {
      {"a\nb\n\n", 3, "a\nb\n\n"},
      {"a\nb\n\n", 2, "a\nb\n"},
      {"a\nb\n\n\n\n", 3, "a\nb\n\n"},
      {"a\n\033[2m\n  Ende\n\033[0m\n", 2, "a\n\033[2m\n  Ende\n\033[0m"},
      {"a\n\033[2m\n\033[0m\n", 1, "a\n\033[2m\033[0m"},
      {"ohne Zeilenende", 1, "ohne Zeilenende"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScreenRows counted(80);
    counted.add(c.text);
    EXPECT_EQ(FittedScreen(c.text, counted, c.rows), c.want);
  }
}

// less's own help gives way to the German key list, and every move key brings the usual
// prompt back; the prompts pass through lesskey with their backslashes.
TEST(ShellPager, TheKeysOfThePager) {
  const std::string keys = PagerKeys();
  EXPECT_TRUE(keys.starts_with("#command\n"));
  // Four backslashes in the literal are two in the key file. lesskey reduces them to one, which
  // then quotes the colon, a special character in less prompts.
  EXPECT_NE(keys.find("\nh toggle-option PMLeertaste/b\\\\: vor/hoch, "), std::string::npos) << keys;
  EXPECT_NE(keys.find("\nH toggle-option PM"), std::string::npos);
  // \40 is the space in lesskey's octal form, 4 * 8 = 32. The text after the action is taken as
  // typed input, so moving also sets the prompt again.
  EXPECT_NE(keys.find("\n\\40 forw-screen -PMZeilen %lt-%lb?L von %L. | "), std::string::npos) << keys;
  EXPECT_EQ(keys.find("help"), std::string::npos);
  for (const std::string& argument : PagerArguments()) {
    SCOPED_TRACE(argument);
    EXPECT_TRUE(argument.starts_with("-P"));
    // The loop variable is unsigned because a plain char may be signed, and the bytes of an umlaut
    // would then be negative and pass the comparison.
    for (unsigned char c : argument) EXPECT_LT(c, 0x80) << "less 590 draws only ASCII in a prompt";
  }
}

// A fed child may write somewhere else than our standard output.
TEST(ShellPager, AFedChildWritesWhereItIsTold) {
  char path[] = "/tmp/korvane-fed-out.XXXXXX";
  Fd file(::mkstemp(path));
  ASSERT_TRUE(file.open());
  Result<FedChild> child = StartFed("cat", {}, {}, file.get());
  ASSERT_FALSE(child.error) << child.error->message;
  ASSERT_EQ(WriteAll(child.value.input(), "Zeile\n"), 0);
  EXPECT_FALSE(child.value.finish());
  // Read by name and not through the open descriptor, whose offset may stand at the end after the
  // child's write.
  EXPECT_EQ(ReadFile(path).value_or(""), "Zeile\n");
  ::unlink(path);
}

// The failure has to come from StartFed itself, before anything is written, and its message names
// the program.
TEST(ShellPager, AProgramThatIsMissingIsAnError) {
  Result<FedChild> child = StartFed("korvane-no-such-pager", {}, {});
  ASSERT_TRUE(child.error);
  EXPECT_EQ(child.error->message, "korvane-no-such-pager: Programm nicht gefunden");
}

}  // namespace
}  // namespace korvane::shell
