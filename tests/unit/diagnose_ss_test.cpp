/*
 * Pins the text built from `ss` listings byte for byte, colour codes and padding included. A raw
 * listing and a filter go into a render function, which gives back a heading, a row for each line
 * that passes, and a closing blank line. The line parsers and fieldsFrom are also tested alone, so
 * a broken table can be traced either to the cutting of a line or to the layout of its cells. No
 * `ss` runs here: the listings are literals.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "shell/commands/diagnose_internal.h"

namespace korvane::commands::diagnose {
namespace {

std::string sp(std::size_t n) { return std::string(n, ' '); }

// Appends in a loop because the box character takes three bytes in UTF-8, which std::string(width,
// c) could not repeat. The width counts characters: rule(70) draws 70 columns with 210 bytes.
std::string rule(int width) {
  std::string line;
  for (int i = 0; i < width; ++i) line += "─";
  return "  \033[2m" + line + "\033[0m\n";
}

// Dim titles carry 8 escape characters, so each fills 13 of its 25 columns.
const std::string kListeningHead = "  \033[1mLauschende Ports:\033[0m\n"
                                   "  \033[2mPROTO\033[0m \033[2mLOCAL\033[0m" + sp(13) + "\033[2mSTATE\033[0m" + sp(13) +
                                   "\033[2mPROZESS\033[0m\n" + rule(70);
// PEER has four letters, so with its 8 escape characters it fills 12 of 25 columns: 13 blanks of
// padding and one separator give sp(14). LOCAL is one letter longer and gets sp(13).
const std::string kEstablishedHead = "  \033[1mAktive Verbindungen (TCP ESTABLISHED):\033[0m\n"
                                     "  \033[2mLOCAL\033[0m" + sp(13) + "\033[2mPEER\033[0m" + sp(14) +
                                     "\033[2mPROZESS\033[0m\n" + rule(60);
const std::string kNoConnections = "  \033[2m(keine aktiven Verbindungen)\033[0m\n";

// What `ss -tlnp | tail -n +2` prints on an appliance, with a few odd lines.
const std::string kListening =
    "LISTEN 0      4096         0.0.0.0:22        0.0.0.0:*    users:((\"sshd\",pid=612,fd=3))\n"
    "LISTEN 0      511        127.0.0.1:8080      0.0.0.0:*    users:((\"node\",pid=901,fd=21),(\"node\",pid=900,fd=21))\n"
    "LISTEN 0      128             [::]:443          [::]:*\n"
    "\n"
    "   \n"
    "SYN-RECV 0    0          10.0.0.2:443      10.0.0.9:50000 users:((\"haproxy\",pid=77,fd=9))\n"
    "LISTEN 0 10 127.0.0.53%lo:53\n"
    "only three fields\n"
    "LISTEN 0      4096 [::ffff:127.0.0.1]:3000        *:*    users:((\"Web Content\",pid=5,fd=4))\n"
    "LISTEN 0      4096       127.0.0.1:9000      0.0.0.0:*    users:((\"\033[31mx\",pid=6,fd=4))";

TEST(DiagnoseNetstatTable, ListeningRowsExactBytes) {
  // Widths are counted in bytes, colour codes included. The first local address has 10 characters
  // and 9 of colour, which leaves 6 of 25 for padding, plus the separator: sp(7). A colour code of
  // another length would therefore change the gaps, although the codes are invisible.
  const std::string want =
      kListeningHead +
      // "TCP" fills 8 columns; the cyan local and green state carry 9 escape characters each.
      "  TCP" + sp(6) + "\033[36m0.0.0.0:22\033[0m" + sp(7) + "\033[32mLISTEN\033[0m" + sp(11) +
      "\033[2musers:((\"sshd\",pid=612,fd=3))\033[0m\n" +
      "  TCP" + sp(6) + "\033[36m127.0.0.1:8080\033[0m" + sp(3) + "\033[32mLISTEN\033[0m" + sp(11) +
      "\033[2musers:((\"node\",pid=901,fd=21),(\"node\",pid=900,fd=21))\033[0m\n" +
      // Without a process field (not root) the dim cell is empty.
      "  TCP" + sp(6) + "\033[36m[::]:443\033[0m" + sp(9) + "\033[32mLISTEN\033[0m" + sp(11) + "\033[2m\033[0m\n" +
      // Any other state stays plain: 8 visible characters fill 8 of 25 columns.
      "  TCP" + sp(6) + "\033[36m10.0.0.2:443\033[0m" + sp(5) + "SYN-RECV" + sp(18) +
      "\033[2musers:((\"haproxy\",pid=77,fd=9))\033[0m\n" +
      // Four fields are enough; the process is then empty.
      "  TCP" + sp(6) + "\033[36m127.0.0.53%lo:53\033[0m" + sp(1) + "\033[32mLISTEN\033[0m" + sp(11) +
      "\033[2m\033[0m\n" +
      // A cell longer than its column pushes the rest of the row; a process name keeps its blank.
      "  TCP" + sp(6) + "\033[36m[::ffff:127.0.0.1]:3000\033[0m \033[32mLISTEN\033[0m" + sp(11) +
      "\033[2musers:((\"Web Content\",pid=5,fd=4))\033[0m\n" +
      // A process name cannot send escape sequences to the terminal.
      "  TCP" + sp(6) + "\033[36m127.0.0.1:9000\033[0m" + sp(3) + "\033[32mLISTEN\033[0m" + sp(11) +
      "\033[2musers:((\"?[31mx\",pid=6,fd=4))\033[0m\n" +
      "\n";
  EXPECT_EQ(renderListeningTable(kListening, ""), want);
}

// The filter is searched in the raw line, not in the drawn row: "LISTEN 0 10" finds its line
// although the queue sizes appear in no row of the table.
TEST(DiagnoseNetstatTable, ListeningFilterIsAPlainCaseSensitiveSubstring) {
  struct Case {
    std::string filter;
    std::vector<std::string> locals;  // the rows shown, by local address
  };
  const Case cases[] = {
      {"443", {"[::]:443", "10.0.0.2:443"}},
      {"sshd", {"0.0.0.0:22"}},
      {"listen", {}},
      {"LISTEN 0 10", {"127.0.0.53%lo:53"}},
      {"only three", {}},  // matches, but a line needs four fields
      {"no-such-text", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    const std::string table = renderListeningTable(kListening, c.filter);
    std::vector<std::string> shown;
    for (const std::string& line : Split(table, '\n')) {
      // Rows are told from the heading by their start: the heading's PROTO follows a colour code,
      // so that line does not begin with "  TCP ". Colour codes hold no blanks, so the second
      // field is the whole coloured address.
      if (line.rfind("  TCP ", 0) == 0) shown.push_back(Fields(line)[1]);
    }
    std::vector<std::string> want;
    for (const std::string& local : c.locals) want.push_back("\033[36m" + local + "\033[0m");
    EXPECT_EQ(shown, want);
    EXPECT_EQ(table.rfind(kListeningHead, 0), 0u);
  }
}

TEST(DiagnoseNetstatTable, EstablishedRowsShowTheProcessFieldInTheLastColumn) {
  const std::string listing =
      "0      0          10.0.0.2:22        10.0.0.9:51234 users:((\"sshd\",pid=1201,fd=4))\n"
      "0      36    [::ffff:10.0.0.2]:443 [::ffff:192.168.100.200]:60001 users:((\"haproxy\",pid=77,fd=12))\n"
      "0      0         127.0.0.1:5432      127.0.0.1:40000\n"
      "0 0 127.0.0.1:1\n";
  const std::string want =
      kEstablishedHead +
      "  10.0.0.2:22" + sp(15) + "\033[36m10.0.0.9:51234\033[0m" + sp(3) + "\033[2musers:((\"sshd\",pid=1201,fd=4))\033[0m\n" +
      "  [::ffff:10.0.0.2]:443" + sp(5) + "\033[36m[::ffff:192.168.100.200]:60001\033[0m " +
      "\033[2musers:((\"haproxy\",pid=77,fd=12))\033[0m\n" +
      "  127.0.0.1:5432" + sp(12) + "\033[36m127.0.0.1:40000\033[0m" + sp(2) + "\033[2m\033[0m\n" +
      "\n";
  EXPECT_EQ(renderEstablishedTable(listing, ""), want);
}

// The placeholder depends on the listing before filtering, not on how many rows come out. A filter
// without hits leaves the table bare, which keeps it apart from a host without connections.
TEST(DiagnoseNetstatTable, EmptyLineOnlyWhenTheListingHasNoLinesAtAll) {
  const std::string oneLine = "0 0 10.0.0.2:22 10.0.0.9:51234 users:((\"sshd\",pid=1,fd=4))\n";
  struct Case {
    std::string name;
    std::string listing;
    std::string filter;
    std::string body;
  };
  // A line too short to parse still counts as a line: "0 0 x" gives neither a row nor the
  // placeholder, while newlines and blanks alone count as an empty listing.
  const Case cases[] = {
      {"empty", "", "", kNoConnections},
      {"blank lines only", "\n  \n", "", kNoConnections},
      {"empty with filter", "", "443", kNoConnections},
      {"all rejected by the filter", oneLine, "443", ""},
      {"only short lines", "0 0 x\n", "", ""},
      {"kept", oneLine, "sshd",
       "  10.0.0.2:22" + sp(15) + "\033[36m10.0.0.9:51234\033[0m" + sp(3) +
           "\033[2musers:((\"sshd\",pid=1,fd=4))\033[0m\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(renderEstablishedTable(c.listing, c.filter), kEstablishedHead + c.body + "\n");
  }
}

// Both parsers split at runs of blanks and tabs and need four fields, but neither checks what a
// field holds. Each line is given to both, so the wrong layout shows up as shifted values and not
// as a refusal: the established parser reads "128" as the local address of a LISTEN line.
TEST(DiagnoseNetstatTable, LineParsers) {
  struct Case {
    std::string line;
    std::optional<std::vector<std::string>> listening;    // state, local, process
    std::optional<std::vector<std::string>> established;  // local, peer, process
  };
  const Case cases[] = {
      {"LISTEN 0 128 0.0.0.0:22 0.0.0.0:* users:((\"sshd\",pid=1,fd=3))",
       std::vector<std::string>{"LISTEN", "0.0.0.0:22", "users:((\"sshd\",pid=1,fd=3))"},
       std::vector<std::string>{"128", "0.0.0.0:22", "0.0.0.0:* users:((\"sshd\",pid=1,fd=3))"}},
      {"0 0 10.0.0.2:22 10.0.0.9:5 users:((\"a b\",pid=1,fd=3))  ",
       // The listening layout takes the process from the sixth field on.
       std::vector<std::string>{"0", "10.0.0.9:5", "b\",pid=1,fd=3))"},
       std::vector<std::string>{"10.0.0.2:22", "10.0.0.9:5", "users:((\"a b\",pid=1,fd=3))"}},
      {"\tLISTEN  0  128  [::]:80 ", std::vector<std::string>{"LISTEN", "[::]:80", ""},
       std::vector<std::string>{"128", "[::]:80", ""}},
      {"0 0 10.0.0.2:22", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto l = parseListeningLine(c.line);
    const auto e = parseEstablishedLine(c.line);
    ASSERT_EQ(l.has_value(), c.listening.has_value());
    ASSERT_EQ(e.has_value(), c.established.has_value());
    if (l) {
      EXPECT_EQ((std::vector<std::string>{l->state, l->local, l->process}), *c.listening);
    }
    if (e) {
      EXPECT_EQ((std::vector<std::string>{e->local, e->peer, e->process}), *c.established);
    }
  }
}

TEST(DiagnoseNetstatTable, FieldsFromKeepsTheRestOfTheLine) {
  struct Case {
    std::string line;
    std::size_t index;
    std::string want;
  };
  // Blanks before the wanted field and at the line's end go, those in between stay: index 1 of "
  // a  b   c  " gives "b   c" with its three blanks. An index past the last field gives an empty
  // string.
  const Case cases[] = {
      {"a b c", 0, "a b c"},       {"  a  b   c  ", 1, "b   c"}, {"a b c", 2, "c"},
      {"a b c", 3, ""},            {"", 0, ""},                 {"   ", 0, ""},
      {"a\tb\tc d", 2, "c d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + " #" + std::to_string(c.index));
    EXPECT_EQ(fieldsFrom(c.line, c.index), c.want);
  }
}

// The port has to match as a whole number at the end of the local address. For 22 the lines with
// ports 2222, 220 and 8022 are left out, although the last also has pid=22 and fd=22; for 2
// nothing is found. The column heading is in none of the results.
TEST(DiagnosePortListener, KeepsTheLinesOfThePort) {
  const std::string listing =
      "State  Recv-Q Send-Q Local Address:Port Peer Address:PortProcess\n"
      "LISTEN 0      4096         0.0.0.0:22        0.0.0.0:*    users:((\"sshd\",pid=612,fd=3))\n"
      "LISTEN 0      4096            [::]:22           [::]:*    users:((\"sshd\",pid=612,fd=4))\n"
      "LISTEN 0      4096         0.0.0.0:2222      0.0.0.0:*    users:((\"x\",pid=1,fd=3))\n"
      "LISTEN 0      4096         0.0.0.0:220       0.0.0.0:*    users:((\"y\",pid=2,fd=3))\n"
      "LISTEN 0      4096         0.0.0.0:80        0.0.0.0:*    users:((\"\033[2Jz\",pid=3,fd=3))\n"
      "LISTEN 0      4096         0.0.0.0:8022      0.0.0.0:*    users:((\"q\",pid=22,fd=22))";
  struct Case {
    std::uint16_t port;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {22,
       {"LISTEN 0      4096         0.0.0.0:22        0.0.0.0:*    users:((\"sshd\",pid=612,fd=3))",
        "LISTEN 0      4096            [::]:22           [::]:*    users:((\"sshd\",pid=612,fd=4))"}},
      {80, {"LISTEN 0      4096         0.0.0.0:80        0.0.0.0:*    users:((\"?[2Jz\",pid=3,fd=3))"}},
      {2, {}},
      {443, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    // Lines come back in listing order with their spacing untouched, but an escape character turns
    // into "?", as it does in the tables.
    EXPECT_EQ(listenerLines(listing, c.port), c.want);
  }
}

}  // namespace
}  // namespace korvane::commands::diagnose
