/*
 * Checks the helpers behind the diagnose commands without starting a program or using the network.
 * One group judges typed words and builds the tcpdump call, another turns curl's speed figure into
 * megabits per second, and the last explains an empty dig answer from its header. They take plain
 * values and return plain values, so tables of inputs and results cover them. For the rounding of
 * speeds, snprintf serves as the reference.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "shell/commands/diagnose_internal.h"

namespace korvane::commands::diagnose {
namespace {

// Only the form is judged, not the value, so a digit string too long for any integer type still
// passes. Digits must be ASCII, and blanks are not trimmed.
TEST(DiagnoseWords, CountIsAnOptionalSignAndDigits) {
  struct Case {
    std::string word;
    bool want;
  };
  const Case cases[] = {
      {"4", true},        {"0", true},     {"-3", true},  {"+2", true},
      {"0010", true},     {"99999999999999999999999", true},  // passed on as typed; ping judges the range
      {"", false},        {"-", false},    {"+", false},  {"abc", false},
      {"1.5", false},     {"1e3", false},  {"--3", false}, {"+-3", false},
      {" 4", false},      {"4 ", false},   {"0x10", false}, {"٣", false},  // Arabic-Indic three
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(isCountWord(c.word), c.want);
  }
}

TEST(DiagnoseWords, OptionLikeHostsAndDomains) {
  struct Case {
    std::string word;
    bool option;  // refused as host, domain or server
    bool domain;  // refused as domain (dig reads + and @ words too)
  };
  const Case cases[] = {
      {"10.99.0.1", false, false}, {"example.com", false, false}, {"::1", false, false},
      {"", false, false},          {"a-b", false, false},         {"-", true, true},
      {"-f", true, true},          {"--help", true, true},        {"+trace", false, true},
      {"@8.8.8.8", false, true},   {" -f", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(looksLikeOption(c.word), c.option);
    EXPECT_EQ(unsafeDomainWord(c.word), c.domain);
  }
}

TEST(DiagnoseTCPDumpArguments, FilterWordsFollowTheEndOfOptions) {
  struct Case {
    std::string interface;
    std::string filter;
    bool root;
    Invocation want;
  };
  // The filter is split at blanks and tabs, and each word becomes its own argument. "--" is added
  // only when there are words; after it tcpdump takes "-w" as part of the filter expression and
  // not as an option to write a file. Without root, the same call is passed to sudo, whose own
  // "-n" makes it fail rather than ask for a password.
  const Case cases[] = {
      {"eth0", "", true, {"tcpdump", {"-i", "eth0", "-n", "-q"}}},
      {"eth0", "port 80", true, {"tcpdump", {"-i", "eth0", "-n", "-q", "--", "port", "80"}}},
      {"eth0", "  host   10.0.0.1\tand port 443 ", true,
       {"tcpdump", {"-i", "eth0", "-n", "-q", "--", "host", "10.0.0.1", "and", "port", "443"}}},
      {"eth0", "-w /tmp/x -z sh", true, {"tcpdump", {"-i", "eth0", "-n", "-q", "--", "-w", "/tmp/x", "-z", "sh"}}},
      {"eth0", "--", true, {"tcpdump", {"-i", "eth0", "-n", "-q", "--", "--"}}},
      // The interface is always the value of -i, whatever it looks like.
      {"-w", "", true, {"tcpdump", {"-i", "-w", "-n", "-q"}}},
      {"eth0", "", false, {"sudo", {"-n", "tcpdump", "-i", "eth0", "-n", "-q"}}},
      {"eth0", "port 80 -r /etc/shadow", false,
       {"sudo", {"-n", "tcpdump", "-i", "eth0", "-n", "-q", "--", "port", "80", "-r", "/etc/shadow"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interface + " | " + c.filter + (c.root ? " (root)" : ""));
    const Invocation got = tcpdumpInvocation(c.interface, c.filter, c.root);
    EXPECT_EQ(got.program, c.want.program);
    EXPECT_EQ(got.args, c.want.args);
  }
}

TEST(DiagnosePortNumber, NumbersUpTo65535) {
  // Service names come from the services database and are tested inside the sandbox.
  struct Case {
    std::string text;
    // Optional, because 0 is a valid result here and cannot also stand for "no port".
    std::optional<std::uint16_t> want;
  };
  // Leading zeros are dropped, and the number stays decimal: "080" is 80. 65536 must give nullopt;
  // cut to 16 bits it would turn into port 0.
  const Case cases[] = {
      {"22", 22},          {"0", 0},          {"65535", 65535}, {"080", 80},
      {"0000000000443", 443}, {"65536", std::nullopt}, {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(resolvePort(c.text), c.want);
  }
}

TEST(DiagnoseSpeedFigure, ParsesCurlsBytesPerSecond) {
  struct Case {
    std::string text;
    std::optional<double> want;
  };
  // Blanks around the figure are allowed, but the rest must be one finite decimal number. strtod
  // alone would also read "nan", "inf" and "0x10", and would stop at the comma of "12500000,000"
  // and return the part before it.
  const Case cases[] = {
      {"12500000.000", 12500000.0}, {"12500000", 12500000.0}, {"  987654.321\n", 987654.321},
      {"0", 0.0},                   {"+5", 5.0},              {"1e6", 1e6},
      {"", std::nullopt},           {"   ", std::nullopt},    {"abc", std::nullopt},
      {"12500000,000", std::nullopt}, {"12 500", std::nullopt}, {"nan", std::nullopt},
      {"inf", std::nullopt},        {"1e999", std::nullopt},  {"0x10", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseSpeed(c.text), c.want);
  }
}

TEST(DiagnoseSpeedFigure, MegabitsWithOneDecimal) {
  struct Case {
    double bytesPerSecond;
    std::string want;
  };
  // Bytes per second times 8, divided by 1,000,000: 12,500,000 gives 100.0. 6,249,999 gives
  // 49.999992, which rounds up to 50.0.
  const Case cases[] = {
      {12'500'000, "100.0"}, {0, "0.0"},          {125'000, "1.0"},        {6'249'999, "50.0"},
      {117'187'500, "937.5"}, {1'250'000'000, "10000.0"},
      // Rounded like printf("%.1f"): 9.85 and 0.95 lie just below as doubles, 0.75 is exact and goes to even.
      {1'231'250, "9.8"},    {118'750, "0.9"},    {93'750, "0.8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytesPerSecond);
    EXPECT_EQ(formatMbps(c.bytesPerSecond), c.want);
  }
}

TEST(DiagnoseSpeedFigure, AgreesWithPrintfOneDecimal) {
  // The fixed seed repeats the same random sequence on each run, so a failure can be reproduced.
  std::mt19937_64 random(9);
  std::uniform_real_distribution<double> speeds(0, 2e9);
  // 2e307 is close to the upper limit for this formula: times 8 it is 1.6e308, which still fits a
  // double.
  const double extremes[] = {1e-300, 0.06249, 0.0625, 1.25e77, 1e300, 2e307};
  for (const double bytesPerSecond : extremes) {
    // "%.1f" writes out every digit before the point, which is over 300 characters for the largest
    // value.
    char want[400];
    std::snprintf(want, sizeof want, "%.1f", bytesPerSecond * 8 / 1'000'000);
    EXPECT_EQ(formatMbps(bytesPerSecond), want) << bytesPerSecond;
  }
  for (int i = 0; i < 20000; ++i) {
    // The first 1000 speeds rise in steps of 0.001 Mbit/s from 0 to 0.999, so they meet the
    // rounding borders closely, including exact ties such as 0.25 and 0.75. The rest are spread up
    // to 2e9 bytes per second, or 16000.0 Mbit/s, which fits the 64 characters easily.
    const double bytesPerSecond = i < 1000 ? i * 125.0 : speeds(random);
    char want[64];
    std::snprintf(want, sizeof want, "%.1f", bytesPerSecond * 8 / 1'000'000);
    ASSERT_EQ(formatMbps(bytesPerSecond), want) << bytesPerSecond;
  }
}

TEST(DiagnoseSpeedFigure, LargestSpeedsStayNumbers) {
  for (const double bytesPerSecond : {std::numeric_limits<double>::max(), 1e308, 2.5e307}) {
    char want[400];
    // Times 8, these speeds would overflow to infinity. Dividing by 125,000 is the same conversion
    // (1,000,000 / 8) without the large intermediate value.
    std::snprintf(want, sizeof want, "%.1f", bytesPerSecond / 125'000);
    EXPECT_EQ(formatMbps(bytesPerSecond), want) << bytesPerSecond;
  }
}

TEST(DiagnoseSpeedFigure, CommandLineAndBuildURL) {
  EXPECT_EQ(speedTestCommandLine("https://example.net/100MB.bin"),
            "curl -L --max-time 10 -o /dev/null -w '%{speed_download}' https://example.net/100MB.bin 2>/dev/null");
  // The URL goes into a bash -c line unquoted: nothing in it may mean anything to the shell.
  const std::string_view url = speedTestURL();
  EXPECT_TRUE(url.starts_with("https://") || url.starts_with("http://")) << url;
  // Characters with a meaning for the shell, such as "&", "?", "$", quotes and blanks, are absent,
  // so a URL with a query string fails this test.
  const std::string_view allowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._~:/%-";
  EXPECT_EQ(url.find_first_not_of(allowed), std::string_view::npos) << url;
}

// The reason from the header of dig's quiet second query.
TEST(DiagnoseLookup, EmptyAnswerReason) {
  // Builds the part of dig's output that matters here; only the status and the ANSWER count vary.
  const auto header = [](std::string_view status, std::string_view answers) {
    return ";; Got answer:\n;; ->>HEADER<<- opcode: QUERY, status: " + std::string(status) +
           ", id: 7\n;; flags: qr rd ra; QUERY: 1, ANSWER: " + std::string(answers) + ", AUTHORITY: 0, ADDITIONAL: 1\n";
  };
  struct Case {
    std::string name;
    std::string header;
    std::optional<std::string> want;
  };
  // The status is looked at together with the count: NOERROR with records needs no reason, while
  // NOERROR with none means that the name exists but has no A record. NXDOMAIN and REFUSED have
  // their own sentences, and another status is quoted in the general one. Its escape character is
  // replaced by "?", so the quoted text cannot control the terminal. Without a header, the
  // sentence names no cause.
  const Case cases[] = {
      {"records", header("NOERROR", "2"), std::nullopt},
      {"no data", header("NOERROR", "0"), "Keine Adresse für a.example: der Name hat keinen A-Eintrag."},
      {"no such name", header("NXDOMAIN", "0"), "Den Namen a.example gibt es nicht (NXDOMAIN)."},
      {"refused", header("REFUSED", "0"), "Der DNS-Server 10.0.0.53 hat die Anfrage abgelehnt (REFUSED)."},
      {"server failure", header("SERVFAIL", "0"),
       "Der DNS-Server 10.0.0.53 konnte die Anfrage nicht beantworten (SERVFAIL)."},
      {"the status is outside text", header("X\033[2J", "0"),
       "Der DNS-Server 10.0.0.53 konnte die Anfrage nicht beantworten (X?[2J)."},
      {"no header", "", "Keine Adresse für a.example erhalten."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(emptyAnswerReason(c.header, "a.example", "10.0.0.53"), c.want);
  }
  // With no reply there is no header to read, so this sentence needs only the server.
  EXPECT_EQ(noReplyReason("10.0.0.53"),
            "Keine Antwort vom DNS-Server 10.0.0.53 (Zeitüberschreitung oder Verbindung abgelehnt).");
}

}  // namespace
}  // namespace korvane::commands::diagnose
