// The shell's journal entries as journald would get them: the real korvane with piped
// input against a listener on the journal's socket (the sandbox's /run is its own).

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/journal_listener.h"
#include "support/sandbox.h"

namespace korvane {
namespace {

using testing::JournalFields;
using testing::JournalListener;

constexpr unsigned kNobody = 65534;

using Session = testing::ShellOutcome;
using SessionOptions = testing::ShellOptions;

// korvane as the tests run it: SUDO_USER and SSH_CONNECTION unset unless a case sets them.
Session runKorvane(const std::string& input, SessionOptions options = {}) {
  options.env.insert(options.env.begin(), {{"SUDO_USER", std::nullopt}, {"SSH_CONNECTION", std::nullopt}});
  return testing::RunShell(input, options);
}

std::string field(const JournalFields& entry, const std::string& name) {
  const auto it = entry.find(name);
  return it == entry.end() ? "<none>" : it->second;
}

// The entry as one comparable line: event, command, result, priority, error.
std::string summary(const JournalFields& entry) {
  return field(entry, "KORVANE_EVENT") + " | " + field(entry, "KORVANE_COMMAND") + " | " +
         field(entry, "KORVANE_RESULT") + " | " + field(entry, "PRIORITY") + " | " + field(entry, "KORVANE_ERROR");
}

class JournalEntries : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(journal_.bound()); }

  // The entries between the session's start and end, each as its summary.
  std::vector<std::string> between(const std::vector<JournalFields>& entries) {
    std::vector<std::string> out;
    EXPECT_GE(entries.size(), 2u);
    if (entries.size() < 2) return out;
    EXPECT_EQ(field(entries.front(), "KORVANE_EVENT"), "session-start");
    EXPECT_EQ(field(entries.back(), "KORVANE_EVENT"), "session-end");
    for (std::size_t i = 1; i + 1 < entries.size(); ++i) out.push_back(summary(entries[i]));
    return out;
  }

  JournalListener journal_;
};

TEST_F(JournalEntries, EachCommandLineGivesItsEntries) {
  struct Case {
    std::string input;
    std::vector<std::string> want;
  };
  const std::string badHostname = "Ungültiger Hostname: nur Buchstaben, Ziffern und Bindestriche erlaubt";
  const Case cases[] = {
      {"set hostname fw-journal\nj\n", {"command | set hostname fw-journal | ok | 6 | <none>"}},
      {"set hostname fw-other\nn\n", {"command | set hostname fw-other | declined | 4 | <none>"}},
      {"set hostname fw_bad\n", {"command | set hostname fw_bad | failed | 3 | " + badHostname}},
      // Words joined by single blanks, quotes gone; an escape never reaches the journal.
      {"set   hostname  'a  b'\n", {"command | set hostname a  b | failed | 3 | " + badHostname}},
      {"set hostname x\033[31m\n", {"command | set hostname x?[31m | failed | 3 | " + badHostname}},
      {"ex reboot\nn\n", {"command | ex reboot | declined | 4 | <none>"}},
      // Prefixes are recorded as the words they stand for; values as typed.
      {"ex reb\nn\n", {"command | ex reboot | declined | 4 | <none>"}},
      {"se net eth0 dn 1.1.1.1\nn\n", {"command | set network eth0 dns 1.1.1.1 | declined | 4 | <none>"}},
      {"set ti UTC\n", {"command | set timezone UTC | ok | 6 | <none>"}},
      {"e reboot\n", {}},
      {"execute factory-reset\nreset\n", {"command | execute factory-reset | declined | 4 | <none>"}},
      // A no to the question is a decline even where nothing is printed for it.
      {"set network eth0 dns 1.1.1.1\nn\n", {"command | set network eth0 dns 1.1.1.1 | declined | 4 | <none>"}},
      {"set network eth9 dns 1.1.1.1\n",
       {"command | set network eth9 dns 1.1.1.1 | failed | 3 | Interface 'eth9' nicht gefunden"}},
      {"set timezone UTC\n", {"command | set timezone UTC | ok | 6 | <none>"}},
      // Usage errors, unknown words and commands that change nothing leave no entry.
      {"set hostname\n", {}},
      {"set network eth0\n", {}},
      {"set network eth0 bogus 1\n", {}},
      {"set nothing\n", {}},
      {"execute system update\n", {}},
      {"execute\n", {}},
      // Without a zone it only shows the current one, but it is a `set` that ran.
      {"set timezone\n", {"command | set timezone | ok | 6 | <none>"}},
      {"show system\n", {}},
      {"diagnose ping\n", {}},
      {"help\n", {}},
      {"unbekannt\n", {}},
      {"diagnose tcpdump\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Session session = runKorvane(c.input);
    EXPECT_EQ(session.status, 0);
    EXPECT_EQ(between(journal_.entries()), c.want);
  }
}

// A command line too long for one datagram still leaves its entry, its long values cut.
TEST_F(JournalEntries, AHugeCommandLineStillGivesItsEntry) {
  const std::string line = "set hostname " + std::string(150 * 1024, 'a');
  const Session session = runKorvane(line + "\n");
  EXPECT_EQ(session.status, 0);
  const std::vector<JournalFields> entries = journal_.entries();
  ASSERT_EQ(entries.size(), 3u);
  const JournalFields& entry = entries[1];
  EXPECT_EQ(field(entry, "KORVANE_EVENT"), "command");
  // The name is too long for a host name: refused before any question.
  EXPECT_EQ(field(entry, "KORVANE_RESULT"), "failed");
  EXPECT_EQ(field(entry, "KORVANE_ERROR"), "Hostname darf maximal 63 Zeichen lang sein");
  const std::string command = field(entry, "KORVANE_COMMAND");
  const std::string marker = " ... [gekürzt, " + std::to_string(line.size()) + " Bytes]";
  EXPECT_TRUE(command.starts_with("set hostname aaaa")) << command.substr(0, 40);
  EXPECT_TRUE(command.ends_with(marker)) << command.substr(command.size() - std::min<std::size_t>(command.size(), 60));
  EXPECT_LE(command.size(), 8u * 1024);
  const std::string message = field(entry, "MESSAGE");
  EXPECT_TRUE(message.starts_with("Befehl fehlgeschlagen: set hostname aaaa")) << message.substr(0, 60);
  // The caller stays at its end.
  EXPECT_TRUE(message.ends_with(" Bytes] (Benutzer root, Terminal -)")) << message.substr(message.size() - std::min<std::size_t>(message.size(), 60));
  EXPECT_LE(message.size(), 8u * 1024);
}

TEST_F(JournalEntries, ACaptureIsRecordedAtItsStartAndItsEnd) {
  const Session session = runKorvane("diag tcpdump nosuchif0 port 80\n");
  const std::vector<JournalFields> entries = journal_.entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(summary(entries[1]), "capture-start | diag tcpdump nosuchif0 port 80 | <none> | 6 | <none>");
  EXPECT_EQ(field(entries[2], "KORVANE_EVENT"), "capture-end");
  EXPECT_EQ(field(entries[2], "KORVANE_COMMAND"), "diag tcpdump nosuchif0 port 80");
  EXPECT_EQ(field(entries[2], "KORVANE_RESULT"), "failed");
  EXPECT_EQ(field(entries[2], "PRIORITY"), "3");
  // tcpdump's own complaint went to the terminal; the error is how it ended.
  EXPECT_NE(field(entries[2], "KORVANE_ERROR"), "<none>");
  EXPECT_NE(session.err.find(field(entries[2], "KORVANE_ERROR")), std::string::npos) << session.err;
}

TEST_F(JournalEntries, SessionsNameWhoAndWhere) {
  struct Case {
    std::string name;
    std::string input;
    SessionOptions options;
    std::map<std::string, std::string> want;  // "<none>": the field is absent
  };
  const Case cases[] = {
      {"root on no terminal, ended by end of input", "", {},
       {{"KORVANE_USER", "root"}, {"KORVANE_UID", "0"}, {"KORVANE_TTY", "-"}, {"KORVANE_SUDO_USER", "<none>"},
        {"KORVANE_REMOTE", "<none>"}}},
      {"through sudo over SSH, ended by exit", "exit\n",
       {.env = {{"SUDO_USER", "alice"}, {"SSH_CONNECTION", "192.0.2.7 50022 10.99.0.2 22"}}},
       {{"KORVANE_USER", "root"}, {"KORVANE_SUDO_USER", "alice"}, {"KORVANE_REMOTE", "192.0.2.7"}}},
      {"another user", "quit\n", {.env = {}, .uid = kNobody}, {{"KORVANE_USER", "nobody"}, {"KORVANE_UID", "65534"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runKorvane(c.input, c.options).status, 0);
    const std::vector<JournalFields> entries = journal_.entries();
    ASSERT_EQ(entries.size(), 2u);
    for (const JournalFields& entry : entries) {
      EXPECT_EQ(field(entry, "SYSLOG_IDENTIFIER"), "korvane");
      EXPECT_EQ(field(entry, "PRIORITY"), "6");
      for (const auto& [name, value] : c.want) EXPECT_EQ(field(entry, name), value) << name;
    }
    EXPECT_EQ(field(entries[0], "KORVANE_EVENT"), "session-start");
    EXPECT_TRUE(field(entries[0], "MESSAGE").starts_with("Sitzung gestartet (Benutzer ")) << field(entries[0], "MESSAGE");
    EXPECT_EQ(field(entries[1], "KORVANE_EVENT"), "session-end");
  }
}

TEST_F(JournalEntries, ARootCheckThatFailsLeavesNoCommandEntry) {
  EXPECT_EQ(runKorvane("set hostname fw-nobody\nex reboot\nset network eth0 dns 1.1.1.1\n", {.uid = kNobody}).status, 0);
  EXPECT_EQ(between(journal_.entries()), std::vector<std::string>{});
}

TEST_F(JournalEntries, TheTypedPasswordIsInNoDatagram) {
  const std::string password = "Geheim-Wort-8831";
  const std::string typedWord = "Getippt-Wort-4410";
  const std::string inputs[] = {
      "set password\n" + password + "\n" + password + "\n",
      "set password admin\n" + password + "\n" + password + "\n",
      "set password admin " + typedWord + "\n" + password + "\n" + password + "\n",
      "set password admin\n" + password + "\nanders-" + password + "\n",
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    runKorvane(input);
    const std::vector<std::string> datagrams = journal_.datagrams();
    ASSERT_EQ(datagrams.size(), 3u);
    for (const std::string& datagram : datagrams) {
      EXPECT_EQ(datagram.find(password), std::string::npos) << datagram;
      EXPECT_EQ(datagram.find(typedWord), std::string::npos) << datagram;
    }
    const JournalFields command = testing::DecodeJournalDatagram(datagrams[1]).value_or(JournalFields{});
    EXPECT_EQ(field(command, "KORVANE_COMMAND"), "set password");
    EXPECT_EQ(field(command, "KORVANE_RESULT"), "failed");
  }
}

// A script that touches every kind of entry but changes nothing that shows in a later run.
const std::string kUnchangingScript =
    "set hostname fw-same\nn\nset hostname fw_bad\nex reboot\nn\nset network eth9 dns 1.1.1.1\n"
    "set timezone UTC\ndiagnose tcpdump nosuchif0\nset password\nGeheim-Wort-8831\nGeheim-Wort-8831\n"
    "show log system 5\nset hostname\nexit\n";

TEST(JournalAbsent, OutputIsTheSameWithoutAJournalAndWithAFullOne) {
  std::filesystem::remove(JournalListener::kPath);
  const Session without = runKorvane(kUnchangingScript);
  Session withJournal;
  std::size_t received = 0;
  {
    JournalListener journal;
    ASSERT_TRUE(journal.bound());
    withJournal = runKorvane(kUnchangingScript);
    received = journal.datagrams().size();
  }
  Session full;
  {
    JournalListener journal;
    ASSERT_TRUE(journal.bound());
    ASSERT_TRUE(journal.fill());
    full = runKorvane(kUnchangingScript);
  }
  EXPECT_EQ(received, 10u);  // start, six commands, a capture's two, end
  for (const Session* other : {&withJournal, &full}) {
    EXPECT_EQ(other->status, without.status);
    EXPECT_EQ(other->out, without.out);
    EXPECT_EQ(other->err, without.err);
  }
}

}  // namespace
}  // namespace korvane
