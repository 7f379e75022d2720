// The journal's datagrams byte for byte, the socket send that never waits, and the
// shell's rules for what becomes a command entry.

#include "core/journal.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/journal_listener.h"
#include "shell/commands/audit.h"
#include "shell/commands/common.h"
#include "shell/recorded_dispatch.h"

namespace korvane::journal {
namespace {

using namespace std::string_literals;

// The entry sets no priority, so the PRIORITY=6 expected after each message is the default. The
// whole datagram is compared, which also fixes the order of the fields.
TEST(JournalEncode, EachFormByteForByte) {
  struct Case {
    std::string name;
    std::string message;
    std::string want;  // the datagram's start: MESSAGE
  };
  // In the binary row "zwei\nZeilen" has 4 + 1 + 6 = 11 bytes, hence the length byte 0x0b and
  // seven zero bytes after it. The s suffix is needed there: a plain literal would end at the
  // first zero byte when turned into a string.
  const Case cases[] = {
      {"plain", "Sitzung gestartet", "MESSAGE=Sitzung gestartet\n"},
      {"empty", "", "MESSAGE=\n"},
      {"an equals sign stays in the value", "a=b", "MESSAGE=a=b\n"},
      // A line feed takes the binary form: name, 64-bit little-endian length, bytes, line feed.
      {"line feed", "zwei\nZeilen", "MESSAGE\n\x0b\0\0\0\0\0\0\0zwei\nZeilen\n"s},
      // Control characters are made harmless for the terminal journalctl writes to.
      {"escape", "rot\033[31m", "MESSAGE=rot?[31m\n"},
      {"invalid UTF-8", "a\xff", "MESSAGE=a\xef\xbf\xbd\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string datagram = Encode({.identifier = "korvane", .event = "command", .message = c.message}, {});
    EXPECT_EQ(datagram, c.want + "PRIORITY=6\nSYSLOG_IDENTIFIER=korvane\nKORVANE_EVENT=command\n");
  }
}

// A value over the cap is cut at a character's start and says how long it was; one at
// the cap stays whole, and so does every field beside a cut one.
TEST(JournalEncode, LongValuesAreCutWithTheirLength) {
  // With ü as two bytes this marker takes 29 bytes. The marker for 8193 bytes has two digits fewer
  // and takes 27, so how much of a value survives depends on the length it reports.
  const std::string marker150k = " ... [gekürzt, 153600 Bytes]";
  struct Case {
    std::string name;
    std::string value;
    std::string want;
  };
  const std::string atCap(kMaxValueBytes, 'a');
  std::string wide;
  for (std::size_t i = 0; i < 76800; ++i) wide += "ä";  // 153,600 bytes of two-byte characters
  // The expected cut is worked out here without the encoder. The cap is 8192 bytes, as the 8193 in
  // the row one byte over shows, which leaves 8192 - 29 = 8163 bytes of text. That is odd, so it
  // ends on the first half of an "ä".
  const std::string wideCut = [&] {
    std::string cut = wide.substr(0, kMaxValueBytes - marker150k.size());
    // A byte of the form 10xxxxxx continues a character. If the first byte left out is one, the
    // cut went through an "ä", and its lone first byte has to go too: 8163 becomes 8162 bytes, or
    // 4081 whole characters.
    if ((static_cast<unsigned char>(wide[cut.size()]) & 0xC0) == 0x80) cut.pop_back();
    return cut;
  }();
  // In the row over lines the only line feed is the last byte, so it falls into the part cut away
  // and the expected text is "y" alone. The length in the marker still counts it: 153599 + 1.
  const Case cases[] = {
      {"at the cap", atCap, atCap},
      {"one byte over", atCap + "b", atCap.substr(0, kMaxValueBytes - " ... [gekürzt, 8193 Bytes]"s.size()) +
                                         " ... [gekürzt, 8193 Bytes]"},
      {"150 KB", std::string(153600, 'x'), std::string(kMaxValueBytes - marker150k.size(), 'x') + marker150k},
      {"150 KB of umlauts", wide, wideCut + marker150k},
      {"150 KB over lines", std::string(153599, 'y') + "\n",
       std::string(kMaxValueBytes - marker150k.size(), 'y') + marker150k},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The long value stands between MESSAGE and a caller's field, so a wrong length or a cut at
    // the wrong place would also damage a neighbour that is checked below.
    const std::string datagram =
        Encode({.identifier = "korvane", .event = "command", .message = "m", .fields = {{"KORVANE_COMMAND", c.value}}},
               {{"KORVANE_USER", "root"}});
    const auto decoded = testing::DecodeJournalDatagram(datagram);
    ASSERT_TRUE(decoded);
    const std::string& got = decoded->at("KORVANE_COMMAND");
    // Compared whole, but shown by their ends: the values are kilobytes long.
    EXPECT_TRUE(got == c.want) << got.size() << " bytes: ..." << got.substr(got.size() - std::min<std::size_t>(got.size(), 60));
    // The marker counts towards the cap, it is not added on top. The umlaut row ends one byte
    // below it, at 8162 + 29 = 8191.
    EXPECT_LE(got.size(), kMaxValueBytes);
    EXPECT_EQ(decoded->at("MESSAGE"), "m");
    EXPECT_EQ(decoded->at("KORVANE_USER"), "root");
  }
}

TEST(JournalEncode, EntryFieldsThenCallerFieldsAndBothFormsDecode) {
  Entry entry{.identifier = "korvane-setup", .event = "setup-apply", .message = "m"};
  // SetResult raises the priority to 3 and adds KORVANE_RESULT and KORVANE_ERROR. The error keeps
  // its line feed here and so takes the binary form, which puts both forms into one datagram.
  SetResult(entry, Result::Failed, MakeError("erste Zeile\nzweite Zeile"));
  const std::string datagram = Encode(entry, {{"KORVANE_USER", "root"}, {"KORVANE_UID", "0"}});
  const auto decoded = testing::DecodeJournalDatagram(datagram);
  ASSERT_TRUE(decoded);
  const testing::JournalFields want = {
      {"MESSAGE", "m"},
      {"PRIORITY", "3"},
      {"SYSLOG_IDENTIFIER", "korvane-setup"},
      {"KORVANE_EVENT", "setup-apply"},
      {"KORVANE_RESULT", "failed"},
      {"KORVANE_ERROR", "erste Zeile\nzweite Zeile"},
      {"KORVANE_USER", "root"},
      {"KORVANE_UID", "0"},
  };
  EXPECT_EQ(*decoded, want);
  // Decoded fields are looked up by name, so the order is checked on the raw bytes: the caller's
  // fields come last, in the order they were given.
  EXPECT_TRUE(datagram.ends_with("KORVANE_USER=root\nKORVANE_UID=0\n")) << datagram;
}

// One call sets the priority and the fields together. KORVANE_ERROR is added only in the row that
// brings an error, so a declined command has a result but no error text.
TEST(JournalEncode, ResultsAndTheirPriorities) {
  struct Case {
    Result result;
    Status error;
    Priority priority;
    std::vector<Field> fields;
  };
  const Case cases[] = {
      {Result::Ok, std::nullopt, Priority::Info, {{"KORVANE_RESULT", "ok"}}},
      {Result::Declined, std::nullopt, Priority::Warning, {{"KORVANE_RESULT", "declined"}}},
      {Result::Failed, MakeError("kaputt"), Priority::Error, {{"KORVANE_RESULT", "failed"}, {"KORVANE_ERROR", "kaputt"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.result));
    Entry entry;
    SetResult(entry, c.result, c.error);
    EXPECT_EQ(entry.priority, c.priority);
    // A fatal check, since the loop below indexes both lists by the same count.
    ASSERT_EQ(entry.fields.size(), c.fields.size());
    for (std::size_t i = 0; i < c.fields.size(); ++i) {
      EXPECT_EQ(entry.fields[i].name, c.fields[i].name);
      EXPECT_EQ(entry.fields[i].value, c.fields[i].value);
    }
  }
}

// Line breaks and the indentation after them shrink to one space, and nothing is left at the end.
// Text made of line feeds alone becomes empty, not a row of spaces.
TEST(JournalEncode, OneLineForTheMessage) {
  EXPECT_EQ(OneLine("usage: x\n  Beispiel: y\n"), "usage: x Beispiel: y");
  EXPECT_EQ(OneLine("\n\n"), "");
  EXPECT_EQ(OneLine("eine"), "eine");
}

// A socket of our own in a private directory: the fixed path is the sandbox tests' part.
class PrivateSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/journal-unit-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/socket";
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy writes no terminating zero; the zeroed address supplies it. The path has 31 bytes,
    // which fits sun_path with room to spare. A longer directory name would have to stay within
    // that array.
    path_.copy(address.sun_path, path_.size());
    ASSERT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  // Closing a bound socket leaves its name in the file system, and rmdir only removes an empty
  // directory, so the unlink has to come between the two.
  void TearDown() override {
    ::close(fd_);
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }

  std::string dir_, path_;
  int fd_ = -1;
};

// Nothing reads the socket after the first datagram, so its queue fills up. SendDatagram must then
// report failure by its return value, which lets the shell go on when the journal is stuck.
TEST_F(PrivateSocket, SendsOneDatagramAndNeverWaitsForAFullOne) {
  ASSERT_TRUE(SendDatagram(path_, "MESSAGE=eins\n"));
  char buffer[64] = {};
  // "MESSAGE=eins\n" is 8 + 4 + 1 = 13 bytes. MSG_DONTWAIT makes a lost datagram fail the test
  // instead of hanging it; the zeroed buffer ends the string for the next check.
  EXPECT_EQ(::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT), 13);
  EXPECT_EQ(std::string(buffer), "MESSAGE=eins\n");

  // Nobody reads any more: sends are refused at once instead of waiting.
  int accepted = 0;
  while (SendDatagram(path_, std::string(64, 'x')) && accepted < 1000000) ++accepted;
  // The clock starts only once a send has been refused, so it times one send to a full queue and
  // not the filling. The bound of 1,000,000 ends the loop above should no send ever be refused.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(SendDatagram(path_, "MESSAGE=drei\n"));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  // Without one accepted send the refusals would prove nothing about a full queue, as a broken
  // socket gives the same answer.
  EXPECT_GT(accepted, 0);
}

// On Linux sun_path holds 108 bytes, so a name with 200 letters cannot fit. It must be refused
// rather than shortened, because a shortened path could name some other socket.
TEST_F(PrivateSocket, NoSocketAndOverlongPathsAreRefused) {
  EXPECT_FALSE(SendDatagram(dir_ + "/missing", "MESSAGE=x\n"));
  EXPECT_FALSE(SendDatagram(dir_ + "/" + std::string(200, 'a'), "MESSAGE=x\n"));
}

}  // namespace
}  // namespace korvane::journal

namespace korvane::shell {
namespace {

// The first word decides, and its short forms count: "ex" is recorded like "execute", while "sh"
// and "diag" are left out like the full words. "setx" is not a form of "set", and an empty line is
// no command.
TEST(CommandEntries, WhichCommandsAreRecorded) {
  struct Case {
    Args words;
    bool recorded;
  };
  const Case cases[] = {
      {{"set", "hostname", "x"}, true}, {{"execute", "reboot"}, true}, {{"ex", "reboot"}, true},
      {{"show", "system"}, false},      {{"sh", "system"}, false},     {{"diagnose", "ping"}, false},
      {{"diag", "tcpdump"}, false},     {{"help"}, false},             {{"exit"}, false},
      {{"setx"}, false},                {{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    EXPECT_EQ(changesSomething(c.words), c.recorded);
  }
}

// A usage error is known by how its message starts, so "usage:" further in, as in the hostnamectl
// row, does not count. The root message must match as a whole: with " x" added it is an ordinary
// error. Success is not a stop.
TEST(CommandEntries, ErrorsThatStopAtTheChecks) {
  struct Case {
    Status err;
    bool stopped;
  };
  const Case cases[] = {
      {MakeError("usage: set hostname <name>"), true},
      {MakeError("usage: diagnose tcpdump <interface> [filter]\n  Beispiel: diagnose tcpdump eth0 port 80"), true},
      {MakeError(std::string(commands::kRootRequired)), true},
      {std::nullopt, false},
      {MakeError("Interface 'eth9' nicht gefunden"), false},
      {MakeError("hostnamectl: usage: failed"), false},
      {MakeError(std::string(commands::kRootRequired) + " x"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err ? c.err->message : "<ok>");
    EXPECT_EQ(stoppedAtChecks(c.err), c.stopped);
  }
}

// What follows "set password" may hold the user name and the password itself, so the text ends
// there however many words come after. Other commands are joined by spaces as typed: no quotes
// around "a b", and "ex" is not written out.
TEST(CommandEntries, CommandTextKeepsNoWordAfterSetPassword) {
  struct Case {
    Args words;
    std::string want;
  };
  const Case cases[] = {
      {{"set", "password"}, "set password"},
      {{"set", "password", "admin"}, "set password"},
      {{"set", "password", "admin", "Geheim-123"}, "set password"},
      {{"set", "hostname", "a b"}, "set hostname a b"},
      {{"ex", "reboot"}, "ex reboot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(commands::CommandText(c.words), c.want);
  }
}

// Only the first answer says whether the command itself was refused. A yes followed by a no to a
// later question still counts as carried out, while a cancel declines even when nothing was asked.
TEST(CommandEntries, TheFirstAnswerOrACancelDeclines) {
  struct Case {
    std::string name;
    std::vector<bool> answers;
    bool cancelled;
    bool declined;
  };
  const Case cases[] = {
      {"no question", {}, false, false},
      {"yes", {true}, false, false},
      {"no", {false}, false, true},
      {"yes, then no to a later reboot", {true, false}, false, false},
      {"cancelled without a question", {}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answers are kept between calls, outside this test, so each row has to start afresh.
    // Otherwise the no of the third row would still count in the fourth, which expects false.
    commands::BeginCommandAudit({"execute", "system", "update", "os"});
    for (const bool yes : c.answers) commands::NoteAnswer(yes);
    if (c.cancelled) commands::NoteCancelled();
    EXPECT_EQ(commands::CommandDeclined(), c.declined);
  }
}

}  // namespace
}  // namespace korvane::shell
