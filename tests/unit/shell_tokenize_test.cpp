/*
 * Checks how a command line is cut into words, one table row per line with the exact words
 * expected. Quotes group blanks and disappear, an unclosed one runs to the end of the line, and an
 * empty quoted word yields no word. Outside quotes a "#" vanishes but the text after it stays, and
 * a backslash is an ordinary character that does not protect a following blank or quote.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/router.h"

namespace korvane::shell {
namespace {

using Words = std::vector<std::string>;

TEST(ShellTokenize, Table) {
  struct Case {
    std::string line;
    Words want;
  };
  const std::string longWord(100 * 1024, 'x');
  // Some literals are split after a hex escape, which would otherwise swallow the following b as
  // another digit. The case with a NUL passes its length, 5, because the plain constructor would
  // stop at the NUL.
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"show system status", {"show", "system", "status"}},
      {"  show   system  ", {"show", "system"}},
      {"sh system", {"sh", "system"}},
      // Only the blank separates; a tab belongs to the word.
      {"show\tsystem", {"show\tsystem"}},
      {"set hostname 'my host'", {"set", "hostname", "my host"}},
      {"set hostname \"my host\"", {"set", "hostname", "my host"}},
      {"set hostname ''", {"set", "hostname"}},
      {"set hostname \"\"", {"set", "hostname"}},
      {"set hostname 'abc", {"set", "hostname", "abc"}},
      {"set hostname 'a  b", {"set", "hostname", "a  b"}},
      {"a'b c'd", {"ab cd"}},
      {"x \"it's\"", {"x", "it's"}},
      {"x 'say \"hi\"'", {"x", "say \"hi\""}},
      {"show#system", {"showsystem"}},
      {"# comment", {"comment"}},
      {"#", {}},
      {"diagnose tcpdump eth0 'port 443 # x'", {"diagnose", "tcpdump", "eth0", "port 443 # x"}},
      {"a\\ b", {"a\\", "b"}},
      {"a\\'b c'", {"a\\b c"}},
      {"grüße straße", {"grüße", "straße"}},
      {"'ä ö'", {"ä ö"}},
      // Invalid bytes become U+FFFD, one per byte; a cut sequence gives one per byte too.
      {"a\xff" "b", {"a\xEF\xBF\xBD" "b"}},
      {"\xe2\x82 x", {"\xEF\xBF\xBD\xEF\xBF\xBD", "x"}},
      {"'\xc3'", {"\xEF\xBF\xBD"}},
      {std::string("a\0b c", 5), {std::string("a\0b", 3), "c"}},
      {"\x1b[31m red", {"\x1b[31m", "red"}},
      {"show " + longWord, {"show", longWord}},
  };
  for (const Case& c : cases) {
    // Cut to 80 bytes so the 100 KiB case stays readable, and printed with control bytes escaped.
    SCOPED_TRACE(testing::PrintToString(c.line.substr(0, 80)));
    EXPECT_EQ(tokenize(c.line), c.want);
  }
}

}  // namespace
}  // namespace korvane::shell
