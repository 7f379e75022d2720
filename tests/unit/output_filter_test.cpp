/*
 * Checks the filters typed after a bar, from the words to the bytes that come out. The words after
 * the first bar are parsed into a chain, and an engine runs the output through it piece by piece,
 * matching on text without escapes or case but passing on the original bytes. The engine must be
 * finished after the last piece, since a count or an unfinished line is only settled then.
 * Completion and the help rows have to offer the same four filters the parser knows.
 */
#include "shell/output_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/completer.h"

namespace korvane::shell {
namespace {

using Words = std::vector<std::string>;

// The dim line that, right below a title, marks a header for the engine. The empty std::string is
// there because two literals cannot be joined with +.
const std::string kRule = "\033[2m" + std::string() + "──────────" + "\033[0m\n";

std::string header(const std::string& title) { return "\033[1m" + title + "\033[0m\n" + kRule; }

FilterChain chainOf(const Words& words) {
  Result<FilterChain> parsed = parseFilters(words);
  // gtest evaluates the streamed part only when the check fails, so the error is not read when
  // there is none.
  EXPECT_FALSE(parsed.error) << parsed.error->message;
  return parsed.value;
}

// The whole stream at once, and byte by byte: both must give the same bytes.
std::string filtered(const Words& words, const std::string& input) {
  std::string whole;
  FilterEngine once(chainOf(words));
  once.feed(input, whole);
  once.finish(whole);
  std::string bytewise;
  FilterEngine slow(chainOf(words));
  // Single bytes split escape sequences and umlauts between two calls, so the engine has to carry
  // its state from one call to the next.
  for (const char c : input) slow.feed(std::string_view(&c, 1), bytewise);
  slow.finish(bytewise);
  EXPECT_EQ(whole, bytewise) << "fed byte by byte";
  return whole;
}

// Only a word that is exactly "|" starts the filters; "a|b" and "||" are ordinary words. The
// result is the index of the first such bar, here 2, and later ones belong to the chain.
TEST(OutputFilter, FilterStartIsTheFirstStandaloneBar) {
  EXPECT_EQ(filterStart(Words{"show", "system"}), std::nullopt);
  EXPECT_EQ(filterStart(Words{"show", "system", "|", "count", "|", "no-more"}), 2u);
  EXPECT_EQ(filterStart(Words{"show", "a|b", "||"}), std::nullopt);
  EXPECT_EQ(filterStart(Words{"|"}), 0u);
}

TEST(OutputFilter, ParsesChainsAndNamesWhatIsWrong) {
  struct Case {
    Words in;
    std::string want;  // the chain as kind:text, or the error
  };
  // A filter may be shortened, even to "i" or "c". Several words become one text joined by a
  // space, in lower case like the text it is compared with. Escapes are taken out of the text
  // first, so an include holding only a colour code is as empty as one without text and gets the
  // usage line.
  const Case cases[] = {
      {{"include", "eth0"}, "include:eth0"},
      {{"inc", "Link", "encap"}, "include:link encap"},
      {{"i", "ETH0", "|", "e", "lo", "|", "c"}, "include:eth0 exclude:lo count:"},
      {{"count", "|", "no-more"}, "count: no-more:"},
      {{"n"}, "no-more:"},
      {{"exclude", "\033[31mrot"}, "exclude:rot"},
      {{}, "Filter fehlt nach |\n  Optionen: include, exclude, count, no-more"},
      {{"count", "|"}, "Filter fehlt nach |\n  Optionen: include, exclude, count, no-more"},
      {{"grep", "x"}, "unbekannter Filter: grep\n  Optionen: include, exclude, count, no-more"},
      {{"\033[2J"}, "unbekannter Filter: ?[2J\n  Optionen: include, exclude, count, no-more"},
      {{"include"}, "usage: | include <text>"},
      {{"include", "\033[1m"}, "usage: | include <text>"},
      {{"count", "lines"}, "usage: | count"},
      {{"include", "|", "count"}, "usage: | include <text>"},
  };
  // Indexed by the number of the filter's kind, so the order here must follow that of the enum.
  const char* names[] = {"include", "exclude", "count", "no-more"};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    const Result<FilterChain> parsed = parseFilters(c.in);
    std::string got;
    if (parsed.error) {
      got = parsed.error->message;
    } else {
      for (const Filter& f : parsed.value.filters) {
        got += (got.empty() ? "" : " ") + std::string(names[static_cast<int>(f.kind)]) + ":" + f.text;
      }
    }
    EXPECT_EQ(got, c.want);
  }
  // One no-more anywhere in the chain switches paging off. Alone it leaves the output as it is,
  // which changesOutput reports.
  EXPECT_TRUE(chainOf({"include", "x"}).paged());
  EXPECT_FALSE(chainOf({"include", "x", "|", "no-more"}).paged());
  EXPECT_FALSE(chainOf({"no-more"}).changesOutput());
}

TEST(OutputFilter, VisibleTextIgnoresEscapesAndCase) {
  struct Case {
    std::string in, want;
  };
  // Colour codes, a window title up to its BEL and a character set switch all vanish, as does the
  // line end. Folding covers Ä as well as A to Z, and a byte that is no UTF-8 stays. The last
  // literal is split because "\xffa" would read the a as another hex digit.
  const Case cases[] = {
      {"  \033[36mHostname:\033[0m  \033[1mFW-1\033[0m\n", "  hostname:  fw-1"},
      {"\033]0;title\007Ä Straße\r\n", "ä straße"},
      {"a\033(Bb\033[38;5;196mc", "abc"},
      {"\xff\x41", "\xff" "a"},
  };
  for (const Case& c : cases) {
    // The function appends, so each row needs an empty string of its own.
    std::string out;
    AppendFoldedVisibleText(c.in, out);
    EXPECT_EQ(out, c.want);
  }
}

TEST(OutputFilter, LinesHeadersColoursAndCounts) {
  // Two sections with three lines of text: eth0, lo and the route. The blank line and the four
  // header lines are not counted, hence the 3 expected from count, and 2 once include has kept
  // only the lines with "up".
  const std::string body = header("Netzwerk") + "  \033[36meth0:\033[0m up\n" + "  \033[36mlo:\033[0m up\n" + "\n" +
                           header("Routen") + "  default via 10.0.0.1\n";
  struct Case {
    std::string name;
    Words filters;
    std::string in, want;
  };
  // A header is held back until a line below it is kept, and is dropped if none is. A table's head
  // is the line right above its rule, so "Container:" goes while "NAME  STATUS" stays. Colours
  // outlive dropped lines: when the line with "drop" goes, the reset at its start is still written
  // before "plain", which would otherwise turn red.
  const Case cases[] = {
      {"include keeps the line with its colours and its header", {"include", "ETH0"}, body,
       header("Netzwerk") + "  \033[36meth0:\033[0m up\n"},
      {"a header without a kept line goes", {"include", "default"}, body,
       header("Routen") + "  default via 10.0.0.1\n"},
      {"text inside escapes and across colours", {"include", "eth0: up"}, body,
       header("Netzwerk") + "  \033[36meth0:\033[0m up\n"},
      {"a sequence's own letters never match", {"include", "36m"}, body, ""},
      {"exclude keeps the rest, blank lines too", {"exclude", "up"}, body,
       header("Netzwerk") + "\n" + header("Routen") + "  default via 10.0.0.1\n"},
      {"chains run left to right", {"include", "up", "|", "exclude", "lo"}, body,
       header("Netzwerk") + "  \033[36meth0:\033[0m up\n"},
      {"count counts lines with text, headers left out", {"count"}, body, "3 Zeilen\n"},
      {"count after include", {"include", "up", "|", "count"}, body, "2 Zeilen\n"},
      {"a filter after count sees its line", {"count", "|", "include", "zeilen"}, body, "3 Zeilen\n"},
      {"nothing kept", {"include", "nirgends"}, body, ""},
      {"a table's heads below its section's heading",
       {"include", "api"},
       header("Services") + "  Container:\n  NAME  STATUS\n  " + kRule + "  api   up\n  waf   up\n",
       header("Services") + "  NAME  STATUS\n  " + kRule + "  api   up\n"},
      {"each heading once, a new section's anew",
       {"include", "up"},
       header("A") + "  NAME\n  " + kRule + "  a1 up\n  a2 up\n" + header("B") + "  b1 up\n" + header("C") + "  c1\n",
       header("A") + "  NAME\n  " + kRule + "  a1 up\n  a2 up\n" + header("B") + "  b1 up\n"},
      {"table heads end with their section",
       {"include", "x"},
       header("A") + "  NAME\n  " + kRule + "  a\n" + header("B") + "  x\n",
       header("B") + "  x\n"},
      {"a kept line gets back the colour a dropped line opened",
       {"exclude", "x"},
       "\033[2mx\ny\033[0m\nz\n",
       "\033[2my\033[0m\nz\n"},
      {"a colour a dropped line closed is closed before the next kept one",
       {"exclude", "drop"},
       "\033[31mred\n\033[0mdrop\nplain\n",
       "\033[31mred\n\033[0mplain\n"},
      {"the terminal is reset when the stream ends after a dropped reset",
       {"include", "x"},
       "\033[31mx\ny\033[0m\n",
       "\033[31mx\n\033[0m"},
      {"a last line without a line feed", {"include", "b"}, "a\nb", "b"},
      {"no-more alone passes every byte", {"no-more"}, body + "\033[1mhalb", body + "\033[1mhalb"},
      {"a rule under a blank line is no header", {"exclude", "q"}, "\n" + kRule + "a\n", "\n" + kRule + "a\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filtered(c.filters, c.in), c.want);
  }
}

TEST(OutputFilter, TabAndQuestionMarkOfferTheFilters) {
  const CompletionNode tree = buildLiveCompleter();
  struct Case {
    std::string line;
    Words want;
  };
  // A filter's text is free, so nothing is offered after "include ". A further bar opens the
  // choice again, and "e" then leaves only exclude. The last row shows that ordinary completion
  // without a bar still works.
  const Case cases[] = {
      {"show system | ", {"include", "exclude", "count", "no-more"}},
      {"show system | c", {"count"}},
      {"help | include ", {}},
      {"show log system | include error | e", {"exclude"}},
      {"show sys", {"system"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The callback that looks up names returns nothing, so the candidates come from the tree and
    // the filters alone and do not depend on the machine.
    EXPECT_EQ(completionCandidates(tree, c.line, [](std::string_view) { return Words{}; }), c.want);
  }
  std::vector<std::string> forms;
  for (const FilterHelpRow& row : filterHelpRows(Words{})) forms.push_back(row.form);
  EXPECT_EQ(forms, (Words{"include <text>", "exclude <text>", "count", "no-more"}));
  // With a finished filter and a bar before it, only the last word narrows the rows: "exc" leaves
  // one.
  const std::vector<FilterHelpRow> typed = filterHelpRows(Words{"count", "|", "exc"});
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0].form, "exclude <text>");
}

TEST(OutputFilter, ALongLineAgainstATextThatAlmostMatches) {
  // A line of a million "a" against a text that almost matches everywhere.
  const std::string line = std::string(1'000'000, 'a') + "\n";
  // A search that starts over at each position would compare about 5,000 letters a million times,
  // some five billion steps, before finding no match. The helper sends the line through twice, the
  // second time one byte per call, so work repeated on each feed would weigh even more.
  EXPECT_EQ(filtered({"include", std::string(5000, 'a') + "b"}, line), "");
}

}  // namespace
}  // namespace korvane::shell
