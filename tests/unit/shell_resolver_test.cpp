// The one walk of the command table: the words in full, where the filters begin, and the
// `?` key's answer in keyword and value positions.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/builtins.h"
#include "shell/resolver.h"

namespace korvane::shell {
namespace {

TEST(ShellResolver, WordsInFullAndTheFilterStart) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
    std::optional<std::size_t> filterStart = std::nullopt;
    std::string reached = "";  // the node's word; empty: the root
  };
  // "sho" is completed to "show", while "sh" and "ex" stay as typed and still lead to the children
  // of show and execute. Values are left alone: "eth0" is passed over to reach gateway, and "sys"
  // after "show log" is not completed. After "help" the words are completed, but the node reached
  // stays help. A quoted bar is a plain word; the first unquoted one sets filterStart, and the
  // filter words behind it stay as typed.
  const Case cases[] = {
      {"sho sys sta", {"show", "system", "status"}, std::nullopt, "status"},
      {"ex back conf", {"ex", "backup", "config"}, std::nullopt, "backup"},
      {"set net eth0 gat 10.0.0.1", {"set", "network", "eth0", "gateway", "10.0.0.1"}, std::nullopt, "gateway"},
      {"sh sys | inc sys", {"sh", "system", "|", "inc", "sys"}, 2, "system"},
      {"show | count | no", {"show", "|", "count", "|", "no"}, 1, "show"},
      {"| inc x", {"|", "inc", "x"}, 0, ""},
      {"diagnose ping 'a | b' '|'", {"diagnose", "ping", "a | b", "|"}, std::nullopt, "ping"},
      {"show log sys", {"show", "log", "sys"}, std::nullopt, "log"},
      {"help dia pi", {"help", "diagnose", "ping"}, std::nullopt, "help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Resolution r = resolveLine(c.line);
    EXPECT_EQ(r.words, c.words);
    // Position 0 is a real answer, as in "| inc x", so a line without a filter needs nullopt and
    // not zero.
    EXPECT_EQ(r.filterStart, c.filterStart);
    EXPECT_EQ(r.stop, Resolution::Stop::kNone);
    // At the root the route is empty and there is no node to ask, so the emptiness test has to
    // come before node().
    EXPECT_EQ(r.route.nodes.empty() ? "" : std::string(r.node().word), c.reached);
  }
}

TEST(ShellResolver, WhereItStops) {
  using Stop = Resolution::Stop;
  struct Case {
    std::string line;
    Stop stop;
    std::size_t at;
    std::vector<std::string> candidates = {};
  };
  // The position is the index of the offending word: "show sys bogus" stops at 2, after two words
  // that resolved. Only an ambiguous word brings candidates. They come sorted here, set before
  // show, whereas the `?` list below has show before set.
  const Case cases[] = {
      {"s", Stop::kAmbiguous, 0, {"set", "show"}},
      {"e", Stop::kAmbiguous, 0, {"execute", "exit"}},
      {"zzz", Stop::kUnknownFirst, 0},
      {"show sys bogus", Stop::kUnknownWord, 2},
      {"show s", Stop::kAmbiguous, 1, {"service", "system"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Resolution r = resolveLine(c.line);
    EXPECT_EQ(r.stop, c.stop);
    EXPECT_EQ(r.stopAt, c.at);
    EXPECT_EQ(r.candidates, c.candidates);
  }
}

// Passed wherever a source of live words is wanted. It returns none, so the answers depend on the
// command table and not on the machine running the test.
std::vector<std::string> noLiveWords(std::string_view) { return {}; }

// Expected lists go through the same formatter as the real answer, so the cases below pin which
// rows appear and in what order, not their layout.
std::string rows(const std::vector<HelpRow>& listed) { return nextWordsHelp(listed); }

// The `?` key: a list where a keyword is expected (the same as `?` + Enter, narrowed to
// the word being typed), nothing where a value is, so `?` is typed there.
TEST(ShellResolver, QuestionKeyInKeywordAndValuePositions) {
  struct Case {
    std::string before;                  // the line up to the cursor
    std::optional<std::string> shown;    // none: `?` is an ordinary character
    std::string error = "";
  };
  // quit is absent from this list although "q" finds it below, so a command can be reachable by
  // its letters without being listed at the root.
  const std::string root = rows({{"show", "Zustand anzeigen"}, {"set", "Einstellungen ändern"},
                                 {"execute", "Aktionen ausführen"}, {"diagnose", "Netzwerk-Diagnose"},
                                 {"help [befehl]", "Befehlsreferenz, oder was nach einem Befehl folgen kann"},
                                 {"exit", "Shell beenden"}});
  const std::string system = rows({{"status", "Systemstatus (Version, Uptime, RAM, Disk)"},
                                   {"version", "OS + App Versionen"},
                                   {"performance", "CPU, RAM, Load, Top-Prozesse"}});
  // A trailing blank ends the word and changes the answer. "s" lists show and set as possible
  // completions, while "s " is a finished word and gives the ambiguity error. "show sy" narrows
  // the children of show, and "show system " lists those of system. A command that is already
  // complete, such as "show ha status ", offers <Enter>. Directly after a bar `?` is typed; after
  // a bar and a blank the filter names are listed. A quote in the line also means that `?` is
  // typed.
  const Case cases[] = {
      // ---- Keyword positions
      {"help ", root},
      {"show system ", system},
      {"sho sys ", system},
      {"show system  ", system},
      {"show sy", rows({{"system", "Status, Versionen, Leistung"}})},
      {"sh s", rows({{"system", "Status, Versionen, Leistung"}, {"service", "Container + native Services"}})},
      {"s", rows({{"show", "Zustand anzeigen"}, {"set", "Einstellungen ändern"}})},
      {"e", rows({{"execute", "Aktionen ausführen"}, {"exit", "Shell beenden"}})},
      {"q", rows({{"quit", "Shell beenden"}})},
      {"help sh", rows({{"show", "Zustand anzeigen"}})},
      {"set network eth0 ", rows({{"address <ip/pfx>", "IP-Adresse setzen"}, {"gateway <gw>", "Gateway setzen"},
                                  {"dns <ip> [ip2]", "DNS-Server setzen"}, {"dhcp", "Interface auf DHCP umstellen"},
                                  {"mtu <wert>", "MTU setzen"}})},
      {"set network eth0 d", rows({{"dns <ip> [ip2]", "DNS-Server setzen"}, {"dhcp", "Interface auf DHCP umstellen"}})},
      {"execute restore ", rows({{"config <backup-datei.tar.gz>", "Konfigurations-Backup einspielen"}})},
      {"show ha ", rows({{"status", "HA-Cluster Status und VIP"}})},
      {"show ha status ", rows({{"<Enter>", "HA-Cluster Status und VIP"}})},
      {"execute reboot ", rows({{"<Enter>", "System neu starten"}})},
      // ---- Where a filter's name goes
      {"show system status | ", rows({{"include <text>", "nur Zeilen mit diesem Text"},
                                      {"exclude <text>", "Zeilen mit diesem Text auslassen"},
                                      {"count", "Zeilen zählen"}, {"no-more", "ohne Pager ausgeben"}})},
      {"show log | in", rows({{"include <text>", "nur Zeilen mit diesem Text"}})},
      // ---- A word that begins nothing there: the answer the line would get
      {"show xyz", "", "unbekanntes show-Ziel: xyz\n  Optionen: system, network, ha, service, firewall, dns, log, certificate"},
      {"show xyz ", "", "unbekanntes show-Ziel: xyz\n  Optionen: system, network, ha, service, firewall, dns, log, certificate"},
      {"s ", "", "mehrdeutig: s (set, show)"},
      {"zzz ", unknownCommand("zzz")},
      // ---- Value positions: `?` is typed
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"diagnose ping ", std::nullopt},
      {"diagnose ping 1.1", std::nullopt},
      {"diagnose ping 1.1.1.1 ", std::nullopt},
      {"set hostname ", std::nullopt},
      {"set timezone ", std::nullopt},
      {"set timezone Eur", std::nullopt},
      {"set network ", std::nullopt},
      {"set network e", std::nullopt},
      {"show service ", std::nullopt},
      {"show log ", std::nullopt},
      {"diagnose tcpdump ", std::nullopt},
      {"diagnose tcpdump eth0 port", std::nullopt},
      {"execute restore config ", std::nullopt},
      {"set ntp server ", std::nullopt},
      {"show system status |", std::nullopt},
      {"show system status | include ", std::nullopt},
      {"set hostname 'a b", std::nullopt},
      {"show 'sys", std::nullopt},
      {"show 'sys'", std::nullopt},
      {"diagnose tcpdump eth0 'port 80 ", std::nullopt},
  };
  for (const Case& c : cases) {
    // The brackets make trailing blanks visible in a failure message, and many cases differ only
    // in those.
    SCOPED_TRACE("[" + c.before + "]");
    const std::optional<NextWordsAnswer> answer = questionKeyAnswer(c.before, noLiveWords);
    // This has to be an ASSERT: past it, an answer that is present implies an expected text that
    // is present, and both are dereferenced below.
    ASSERT_EQ(answer.has_value(), c.shown.has_value());
    if (!answer) continue;
    EXPECT_EQ(answer->text, *c.shown);
    // An answer without an error compares as the empty string, the default of the error field, so
    // the list cases also prove that no error came along.
    EXPECT_EQ(answer->error ? answer->error->message : "", c.error);
  }
}

// The same list as `?` + Enter on the same words.
TEST(ShellResolver, QuestionKeyListsWhatQuestionAndEnterLists) {
  // These lines end in a blank, so the `?` appended below becomes a word of its own and not the
  // tail of the last one. Abbreviations and "help" are among them because both paths must resolve
  // those alike.
  for (const std::string before : {"show ", "set ", "execute system ", "ex ha ", "diag ", "set ntp ", "help execute "}) {
    SCOPED_TRACE(before);
    const std::optional<NextWordsAnswer> key = questionKeyAnswer(before, noLiveWords);
    // The answer is dereferenced on the next line, so an absent one must end the test here.
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->text, nextWordsAnswer(resolveLine(before + "?"), noLiveWords).text);
  }
}

}  // namespace
}  // namespace korvane::shell
