// The pure readers behind the `show` views: odd and hostile input included.

#include "shell/commands/show_parsers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvane::commands {
namespace {

using Strings = std::vector<std::string>;

// Each "\n" ends a line, and one "\r" at most is dropped from the end of each piece. The text
// after the last newline is an entry too: "a\r\nb\r\n" gives three, and empty input gives one
// empty entry, not an empty list.
TEST(ShowParsers, OutputLinesDropOnlyTheCarriageReturnOfALineEnd) {
  struct Case {
    std::string_view in;
    Strings want;
  };
  const Case cases[] = {
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b", ""}},
      {"a\rb\n", {"a\rb", ""}},  // a carriage return inside a line stays (Printable shows it)
      {"\r", {""}},
      {"", {""}},
      {"x\r\r\n", {"x\r", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(OutputLines(c.in), c.want);
  }
}

// Only the first field counts, and its fraction is cut off, not rounded: 59.99 gives 59. The field
// must be a number to its last character, so "12abc" is refused instead of read as 12. Zero is a
// valid uptime; negative, nan and infinite values give nullopt.
TEST(ShowParsers, UptimeSeconds) {
  struct Case {
    std::string_view in;
    std::optional<std::int64_t> want;
  };
  const Case cases[] = {
      {"93784.51 183000.20\n", 93784},
      {"59.99 1.0", 59},
      {"0.00 0.00", 0},
      {"  86400\n", 86400},
      {"1e3 0", 1000},
      {"", std::nullopt},
      {" \n", std::nullopt},
      {"abc 1", std::nullopt},
      {"12abc 1", std::nullopt},
      {"93,784.51 1", std::nullopt},
      {"-5 1", std::nullopt},
      {"nan 1", std::nullopt},
      {"inf 1", std::nullopt},
      {"1e300 1", std::nullopt},  // beyond what a duration can hold
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(parseUptimeSeconds(c.in), c.want);
  }
}

// The averages come back as the text that was read, so "1" does not turn into "1.00". Fewer than
// three fields give nullopt, and fields after the third are ignored.
TEST(ShowParsers, LoadAverage) {
  struct Case {
    std::string_view in;
    std::optional<Strings> want;
  };
  const Case cases[] = {
      {"0.52 0.58 0.59 1/123 4567\n", Strings{"0.52", "0.58", "0.59"}},
      {"1 2 3", Strings{"1", "2", "3"}},
      {"1 2", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(parseLoadAverage(c.in), c.want);
  }
}

// Blanks and a newline around the number are accepted, but a plus sign or a gap between digits is
// not. Zero and negative speeds give nullopt just like unreadable text, and so does a number too
// large for 64 bits, which is refused rather than clamped.
TEST(ShowParsers, LinkSpeed) {
  struct Case {
    std::string_view in;
    std::optional<std::int64_t> want;
  };
  const Case cases[] = {
      {"100\n", 100},   {"1000\n", 1000}, {"10000", 10000},   {" 2500 ", 2500},
      {"0\n", std::nullopt},   {"-1\n", std::nullopt},   {"", std::nullopt},
      {"fast", std::nullopt},  {"10 00", std::nullopt},  {"+100", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(parseLinkSpeed(c.in), c.want);
  }
}

// The first word is the address, and "dev" and "lladdr" each announce the word after them. A
// missing hardware address or state reads "–", but a missing interface stays empty. PERMANENT and
// NOARP leave the state at "–", so it is not simply the last word. Two words are too few for an
// entry; three can be enough.
TEST(ShowParsers, NeighbourLines) {
  struct Case {
    std::string_view line;
    bool parsed;
    std::string address, interface, hardware, state;
  };
  const Case cases[] = {
      {"192.168.1.1 dev eth0 lladdr aa:bb:cc:dd:ee:ff REACHABLE", true, "192.168.1.1", "eth0", "aa:bb:cc:dd:ee:ff",
       "REACHABLE"},
      {"10.0.0.9 dev eth1 FAILED", true, "10.0.0.9", "eth1", "–", "FAILED"},
      {"10.0.0.5 dev eth0 lladdr 52:54:00:00:00:05 STALE", true, "10.0.0.5", "eth0", "52:54:00:00:00:05", "STALE"},
      {"10.0.0.6 dev eth0 lladdr 52:54:00:00:00:06 router DELAY", true, "10.0.0.6", "eth0", "52:54:00:00:00:06",
       "DELAY"},
      {"10.0.0.7 dev eth0  INCOMPLETE", true, "10.0.0.7", "eth0", "–", "INCOMPLETE"},
      {"10.0.0.8 dev eth0 lladdr 52:54:00:00:00:08 PERMANENT", true, "10.0.0.8", "eth0", "52:54:00:00:00:08", "–"},
      {"fe80::1 dev eth0 lladdr 52:54:00:00:00:01 router NOARP", true, "fe80::1", "eth0", "52:54:00:00:00:01", "–"},
      {"10.0.0.10 dev eth0 STALE REACHABLE", true, "10.0.0.10", "eth0", "–", "REACHABLE"},  // the later word wins
      {"10.0.0.11 dev eth0 lladdr", true, "10.0.0.11", "eth0", "–", "–"},  // "lladdr" without a value
      {"10.0.0.14 lladdr aa:bb:cc:dd:ee:ff", true, "10.0.0.14", "", "aa:bb:cc:dd:ee:ff", "–"},
      {"10.0.0.12 dev eth0 lladdr aa:bb:cc:dd:ee:ff REACHABLE\r", true, "10.0.0.12", "eth0", "aa:bb:cc:dd:ee:ff",
       "REACHABLE"},
      {"10.0.0.13 dev", false, "", "", "", ""},
      {"", false, "", "", "", ""},
      {"   \t ", false, "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    const auto entry = parseNeighbourLine(c.line);
    // A mismatch ends the whole test here, which keeps the reads below off an empty optional. Rows
    // that expect no entry leave at the continue, so their empty strings are never compared.
    ASSERT_EQ(entry.has_value(), c.parsed);
    if (!entry) continue;
    EXPECT_EQ(entry->address, c.address);
    EXPECT_EQ(entry->interface, c.interface);
    EXPECT_EQ(entry->hardwareAddress, c.hardware);
    EXPECT_EQ(entry->state, c.state);
  }
}

// A line is cut at its first two "|" and needs at least one; without the second, health is empty.
// The "korvane-" prefix comes off once, so "korvane-korvane-ui" becomes "korvane-ui", and a bare
// "korvane-" still parses, with an empty name.
TEST(ShowParsers, ContainerLines) {
  struct Case {
    std::string_view line;
    bool parsed;
    std::string name, status, health;
  };
  const Case cases[] = {
      {"korvane-api|Up 2 hours (healthy)|healthy", true, "api", "Up 2 hours (healthy)", "healthy"},
      {"korvane-waf|Exited (1) 3 hours ago|", true, "waf", "Exited (1) 3 hours ago", ""},
      {"redis-cache|Up 5 minutes", true, "redis-cache", "Up 5 minutes", ""},  // no prefix: the whole name
      {"korvane-|Created|", true, "", "Created", ""},
      {"xkorvane-ui|Up|", true, "xkorvane-ui", "Up", ""},  // the prefix only counts at the start
      {"korvane-korvane-ui|Up|", true, "korvane-ui", "Up", ""},
      {"a|b|c|d|e", true, "a", "b", "c|d|e"},  // at most three parts
      {"|", true, "", "", ""},
      {"no separator", false, "", "", "", },
      {"", false, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    const auto container = parseContainerLine(c.line);
    ASSERT_EQ(container.has_value(), c.parsed);
    if (!container) continue;
    EXPECT_EQ(container->name, c.name);
    EXPECT_EQ(container->status, c.status);
    EXPECT_EQ(container->health, c.health);
  }
}

// A key has to match in full: "total.num.queries_ip_ratelimited" must not pass for
// "total.num.queries", and the thread, cachemiss and rrset lines yield nothing. Repeated keys give
// repeated entries, without merging.
TEST(ShowParsers, UnboundCountersFollowTheOutputOrder) {
  struct Case {
    std::string_view name;
    std::string_view output;
    std::vector<std::pair<std::string, std::string>> want;
  };
  const Case cases[] = {
      {"usual order",
       "thread0.num.queries=7\ntotal.num.queries=7\ntotal.num.queries_ip_ratelimited=0\n"
       "total.num.cachehits=5\ntotal.num.cachemiss=2\nmsg.cache.count=3\nrrset.cache.count=4\n",
       {{"Queries (total)", "7"}, {"Cache Hits", "5"}, {"Cache Einträge", "3"}}},
      {"other order", "msg.cache.count=9\ntotal.num.cachehits=1\n", {{"Cache Einträge", "9"}, {"Cache Hits", "1"}}},
      {"value up to the second =", "total.num.queries=5=6\n", {{"Queries (total)", "5"}}},
      {"empty value", "total.num.queries=\n", {{"Queries (total)", ""}}},
      {"CRLF", "total.num.queries=12\r\ntotal.num.cachehits=3\r\n", {{"Queries (total)", "12"}, {"Cache Hits", "3"}}},
      {"twice", "total.num.queries=1\ntotal.num.queries=2\n", {{"Queries (total)", "1"}, {"Queries (total)", "2"}}},
      {"prefix must start the line", " total.num.queries=1\nxmsg.cache.count=2\n", {}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // Flattened into label and value pairs, the counters can be checked for text, order and number
    // in one comparison.
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& counter : parseUnboundCounters(c.output)) got.emplace_back(counter.label, counter.value);
    EXPECT_EQ(got, c.want);
  }
}

// The keyword must start the line and be followed by a space, so a tab after it, a blank before it
// or the longer word "nameservers" rules the line out. Extra blanks and a "\r" around the address
// are trimmed.
TEST(ShowParsers, Nameservers) {
  struct Case {
    std::string_view content;
    Strings want;
  };
  const Case cases[] = {
      {"nameserver 1.1.1.1\nnameserver 9.9.9.9\n", {"1.1.1.1", "9.9.9.9"}},
      {"# comment\nsearch example.org\nnameserver  127.0.0.53  \r\noptions edns0\n", {"127.0.0.53"}},
      {"nameserver\t1.1.1.1\n nameserver 8.8.8.8\nnameservers 1.2.3.4\n", {}},
      {"nameserver \nnameserver 2001:db8::1\n", {"2001:db8::1"}},  // a line without an address names nothing
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.content));
    EXPECT_EQ(parseNameservers(c.content), c.want);
  }
}

TEST(ShowParsers, HugeInputStaysWhole) {
  std::string output;
  for (int i = 0; i < 100000; ++i) output += "thread" + std::to_string(i) + ".num.queries=1\n";
  output += "total.num.queries=100000\n";
  const auto counters = parseUnboundCounters(output);
  // This has to stop the test on failure, because indexing an empty vector below would be
  // undefined.
  ASSERT_EQ(counters.size(), 1u);
  EXPECT_EQ(counters[0].value, "100000");

  // 1 << 20 is 1048576 characters. Comparing sizes keeps a failure message to two numbers instead
  // of a megabyte of text.
  const std::string longLine(1 << 20, 'x');
  const auto container = parseContainerLine(longLine + "|Up|healthy");
  ASSERT_TRUE(container.has_value());
  EXPECT_EQ(container->name.size(), longLine.size());
  EXPECT_EQ(container->health, "healthy");
}

}  // namespace
}  // namespace korvane::commands
