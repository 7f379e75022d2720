// set network from a remote terminal inside the appliance sandbox: the shell runs on a
// pseudo-terminal of its own, the systemd-run stand-in records the revert timer, and a
// test fires that timer by running the built revert program with the recorded words.

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/process.h"
#include "shell/commands/audit.h"
#include "shell/commands/common.h"
#include "shell/recorded_dispatch.h"
#include "support/checks.h"
#include "support/journal_listener.h"
#include "support/pty_session.h"
#include "support/sandbox.h"

namespace korvane::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvane::testing::JournalFields;
using korvane::testing::JournalListener;
using korvane::testing::PtySession;
using korvane::testing::SandboxCalls;
using korvane::testing::PutFile;
using korvane::testing::StatePath;

// Drives a network change through its whole life: asked, applied, held pending with a revert timer
// armed, then kept or taken back by an answer, a hang-up, the timer, a boot or the next change.
// start() runs a line on a pseudo-terminal, startPending() goes on to the second question, and
// fireTimer() plays the timer's part. Outcomes are read from the netplan files, the MTU of vtest0,
// the pending record, the recorded calls and the journal. This state outlives a session, so loops
// that start a new session per case call SetUp() themselves.
const std::string kFile01 = "/etc/netplan/01-korvane.yaml";
const std::string kFile02 = "/etc/netplan/02-korvane-gw.yaml";
const std::string kFile03 = "/etc/netplan/03-korvane-dns.yaml";
const std::string kStateDir = "/var/lib/korvane/network-change";
// Relative to the sandbox's state directory; the tests take this file's existence to mean that the
// timer is armed.
const std::string kTimer = "timers/korvane-network-confirm.timer";
const std::string kKeepQuestion = "\033[33mÄnderung behalten?\033[0m [j/N]: ";
const std::string kOld01 = "network:\n  version: 2\n  ethernets:\n    eth0:\n      addresses:\n        - 10.99.0.2/24\n      dhcp4: false\n";

std::string question(const std::string& text) { return "\033[33m" + text + "\033[0m [j/N]: "; }
// Reads the kernel's live value as text, because an MTU change writes no file that could be
// checked instead.
std::string mtuOf(const std::string& iface) { return ReadFileFirstLine("/sys/class/net/" + iface + "/mtu"); }

// The five forms of `set network`, each with its question and the file it writes.
struct Form {
  std::string name;
  std::string line;
  std::string question;
  std::string file;  // none for the MTU
};
// Tests pick entries by index, so the order matters: 0 address, 1 gateway, 2 dns, 3 dhcp, 4 mtu.
// The address and dhcp forms write the same file.
const Form kForms[] = {
    {"address", "set network eth0 address 10.99.0.7/24", "IP-Adresse jetzt ändern?", kFile01},
    {"gateway", "set network eth0 gateway 10.99.0.254", "Gateway jetzt ändern?", kFile02},
    {"dns", "set network eth0 dns 1.1.1.1 9.9.9.9", "DNS jetzt ändern?", kFile03},
    {"dhcp", "set network eth0 dhcp", "Interface auf DHCP umstellen?", kFile01},
    {"mtu", "set network vtest0 mtu 1400", "MTU jetzt ändern?", ""},
};

// Set before the session forks: the line it runs, and whether its terminal is a console.
std::string gLine;
bool gAsConsole = false;

// The child: one recorded line, as the session runs it.
int runLine() {
  std::string consoles;
  if (gAsConsole) {
    // The kernel's console list names this very terminal.
    consoles = "/tmp/consoles-" + std::to_string(::getpid());
    // For a terminal such as /dev/pts/3, substr(5) drops "/dev/" and leaves pts/3, the form in
    // which the kernel's list names a terminal.
    const std::string tty = ::ttyname(STDIN_FILENO);
    if (WriteFile(consoles, "tty0 " + tty.substr(5) + "\n", 0644) ||
        ::mount(consoles.c_str(), "/sys/class/tty/console/active", nullptr, MS_BIND, nullptr) != 0) {
      // A code of its own, so a console that could not be set up is not mistaken for a line that
      // failed, which gives 1.
      return 3;
    }
  }
  const Status err = shell::dispatchRecorded(gLine);
  if (err) PrintError("ERROR: " + err->message + "\n");
  // The end of the process does not undo a bind mount, so it is taken off here, whether or not the
  // line succeeded.
  if (gAsConsole) ::umount2("/sys/class/tty/console/active", MNT_DETACH);
  return err ? 1 : 0;
}

class NetworkConfirmTest : public ::testing::Test {
 protected:
  // Runs once for the suite. The veth pair gives the MTU form an interface of its own, so eth0
  // keeps its MTU; SetUp() puts vtest0 back to 1500 for each test.
  static void SetUpTestSuite() {
    const auto run = RunCombined("ip", {"link", "add", "vtest0", "type", "veth", "peer", "name", "vtest1"});
    ASSERT_FALSE(run.error) << run.value;
  }

  // Has to cope with whatever a finished session left behind, not only with an empty sandbox,
  // because the loops below call it again between cases.
  void SetUp() override {
    fs::create_directories("/etc/netplan");
    for (const auto& file : {kFile01, kFile02, kFile03}) fs::remove_all(file);
    fs::remove_all(kStateDir);
    fs::remove_all(StatePath("timers"));
    fs::remove_all(StatePath("fail"));
    fs::create_directories(StatePath("fail"));
    korvane::testing::ClearCalls();
    ASSERT_FALSE(RunCombined("ip", {"link", "set", "dev", "vtest0", "mtu", "1500"}).error);
    gAsConsole = false;
    journal_.reset();  // its socket goes before the next one binds the path
    journal_ = std::make_unique<JournalListener>();
  }

  // Starts the line on a terminal of its own and answers the first question "j".
  std::unique_ptr<PtySession> start(const Form& form) {
    gLine = form.line;
    auto session = std::make_unique<PtySession>(runLine);
    // EXPECT and not ASSERT, because a fatal assertion only compiles in a function that returns
    // void. On a mismatch the test goes on, with the terminal's text in the report.
    EXPECT_TRUE(session->waitNext(question(form.question))) << session->seen();
    session->send("j\n");
    return session;
  }

  // On return the change is in effect, the timer is armed and the shell sits at the keep question.
  // The longer limit covers applying the change, which happens between the two questions.
  std::unique_ptr<PtySession> startPending(const Form& form) {
    auto session = start(form);
    EXPECT_TRUE(session->waitNext(kKeepQuestion, 30s)) << session->seen();
    return session;
  }

  // The timer's command as systemd would run it, with the built program for the installed one.
  static Result<std::string> fireTimer() {
    // A missing timer file reads as empty text and so fails the comparison below. The revert
    // program runs even then.
    const std::string timer = ReadFile(StatePath(kTimer)).value_or("");
    EXPECT_EQ(timer, "on-active=120\ncommand= /usr/lib/korvane/korvane-network-revert timer\n");
    return RunCombined(std::string(KORVANE_BIN_DIR) + "/korvane-network-revert", {"timer"});
  }

  // The journal's entries of these events, in order, as "event reason result".
  std::vector<std::string> changeEntries() {
    std::vector<std::string> out;
    for (const JournalFields& entry : journal_->entries()) {
      const auto event = entry.find("KORVANE_EVENT");
      if (event == entry.end() || !event->second.starts_with("network-change-")) continue;
      std::string line = event->second;
      // Absent fields are left out, so a waiting change gives the bare event, a kept one
      // "network-change-kept ok" and a declined one "network-change-reverted declined ok".
      for (const char* field : {"KORVANE_REASON", "KORVANE_RESULT"}) {
        if (const auto it = entry.find(field); it != entry.end()) line += " " + it->second;
      }
      out.push_back(line);
    }
    return out;
  }

  static bool pending() { return fs::exists(kStateDir + "/pending"); }

  std::unique_ptr<JournalListener> journal_;
};

TEST_F(NetworkConfirmTest, KeepingDisarmsTheTimerInEveryForm) {
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    // Without a fresh start the journal entries of earlier forms would add up, and dhcp would find
    // the file that address wrote.
    SetUp();
    auto session = startPending(form);
    // The old state is saved in root's own directory and the timer is armed for 120 s.
    struct stat st {};
    ASSERT_EQ(::stat(kStateDir.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission and special bits, so this also rules
    // out setuid, setgid and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_TRUE(pending());
    EXPECT_TRUE(fs::exists(StatePath(kTimer)));
    const std::string line = ReadFile(kStateDir + "/pending").value_or("");
    EXPECT_NE(line.find("command=" + form.line + "\n"), std::string::npos) << line;
    EXPECT_NE(line.find("tty=/dev/pts/"), std::string::npos) << line;

    // The full word counts as a yes, just like the "j" used elsewhere.
    session->send("ja\n");
    EXPECT_TRUE(session->waitNext("  \033[32m✓ Änderung behalten\033[0m\r\n")) << session->seen();
    EXPECT_EQ(session->wait(), 0) << session->seen();
    EXPECT_FALSE(pending());
    EXPECT_FALSE(fs::exists(StatePath(kTimer)));
    if (form.file.empty()) {
      EXPECT_EQ(mtuOf("vtest0"), "1400");
    } else {
      EXPECT_TRUE(fs::exists(form.file));
    }
    EXPECT_EQ(changeEntries(), (std::vector<std::string>{"network-change-pending", "network-change-kept ok"}));
  }
}

TEST_F(NetworkConfirmTest, CountdownIsRedrawnInPlace) {
  auto session = startPending(kForms[1]);
  // Counted down on its own line, two above the answer; the cursor goes back to the answer.
  EXPECT_TRUE(session->waitNext("\0337\033[2A\r  \033[2mAutomatische Rücknahme in 11")) << session->seen();
  EXPECT_TRUE(session->waitNext(" s\033[0m\033[K\0338")) << session->seen();
  // Searching from the beginning finds the first drawing, not a redraw. It is followed by an empty
  // line and the question, which is why a redraw has to climb exactly two lines.
  const std::size_t first = session->seen().find("  \033[2mAutomatische Rücknahme in 1");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(session->seen().find("s\033[0m\r\n\r\n" + kKeepQuestion, first), std::string::npos) << session->seen();
  session->send("j\n");
  EXPECT_TRUE(session->waitNext("✓ Änderung behalten")) << session->seen();
}

TEST_F(NetworkConfirmTest, EveryOtherAnswerRevertsAtOnce) {
  struct Case {
    std::string name;
    std::string keys;
  };
  // Enter alone takes the default, the capital N of the prompt; \x03 and \x04 are the bytes that
  // the Ctrl+C and Ctrl+D keys send.
  const Case cases[] = {{"n", "n\n"}, {"Enter", "\n"}, {"Ctrl+C", "\x03"}, {"end of input", "\x04"}, {"other", "vielleicht\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // The mode is checked again after the revert, so restoring the content alone is not enough.
    PutFile(kFile01, kOld01, 0640);
    auto session = startPending(kForms[0]);
    // Shows that the file really changed; otherwise a change that did nothing would pass as a
    // revert.
    EXPECT_NE(ReadFile(kFile01), kOld01);
    session->send(c.keys);
    EXPECT_TRUE(session->waitNext("  \033[33mÄnderung zurückgenommen – vorherige Einstellung wieder aktiv\033[0m\r\n"))
        << session->seen();
    EXPECT_EQ(session->wait(), 0) << session->seen();
    EXPECT_EQ(ReadFile(kFile01), kOld01);
    EXPECT_EQ(korvane::testing::modeOf(kFile01), 0640u);
    EXPECT_FALSE(pending());
    EXPECT_FALSE(fs::exists(StatePath(kTimer)));
    const auto calls = SandboxCalls();
    // One call applies the change and the second applies the restored files.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "netplan apply"), 2) << ::testing::PrintToString(calls);
    EXPECT_EQ(changeEntries(),
              (std::vector<std::string>{"network-change-pending", "network-change-reverted declined ok"}));
  }
}

TEST_F(NetworkConfirmTest, RevertRemovesAFileThatWasMissingAndGivesTheMtuBack) {
  // SetUp() removed the gateway file, so its revert means deleting it, while the MTU has only a
  // live value to return to. Each of the two last checks in the loop matters for one of these
  // forms and holds trivially for the other.
  for (const Form& form : {kForms[1], kForms[4]}) {
    SCOPED_TRACE(form.name);
    SetUp();
    auto session = startPending(form);
    session->send("n\n");
    EXPECT_TRUE(session->waitNext("Änderung zurückgenommen")) << session->seen();
    EXPECT_EQ(session->wait(), 0);
    EXPECT_FALSE(fs::exists(kFile02));
    EXPECT_EQ(mtuOf("vtest0"), "1500");
  }
}

TEST_F(NetworkConfirmTest, AHangUpRevertsAtOnce) {
  auto session = startPending(kForms[4]);
  EXPECT_EQ(mtuOf("vtest0"), "1400");
  ::kill(session->pid(), SIGHUP);
  // Zero means that the shell caught the signal, reverted and left normally; had the signal killed
  // it, wait() would give 128 plus the signal number.
  EXPECT_EQ(session->wait(), 0);
  EXPECT_EQ(mtuOf("vtest0"), "1500");
  EXPECT_FALSE(pending());
  EXPECT_FALSE(fs::exists(StatePath(kTimer)));
  EXPECT_EQ(changeEntries(),
            (std::vector<std::string>{"network-change-pending", "network-change-reverted session-lost ok"}));
}

TEST_F(NetworkConfirmTest, TimerRevertsWhenTheShellIsGone) {
  PutFile(kFile01, kOld01, 0600);
  auto session = startPending(kForms[0]);
  ::kill(session->pid(), SIGKILL);
  // SIGKILL cannot be caught, so the shell gets no chance to revert or to disarm the timer, and
  // the pending record stays for the revert program. The expected code is 128 + 9 = 137.
  EXPECT_EQ(session->wait(), 128 + SIGKILL);
  EXPECT_TRUE(pending());
  const auto run = fireTimer();
  EXPECT_FALSE(run.error) << run.value;
  EXPECT_EQ(ReadFile(kFile01), kOld01);
  EXPECT_FALSE(pending());
  // The reason is session-lost although the timer did the work, because the shell was already
  // dead. With the shell still waiting, the next test gets timeout from the same command.
  EXPECT_EQ(changeEntries(),
            (std::vector<std::string>{"network-change-pending", "network-change-reverted session-lost ok"}));
  // Fired again (or late), it finds nothing to do.
  EXPECT_FALSE(RunCombined(std::string(KORVANE_BIN_DIR) + "/korvane-network-revert", {"timer"}).error);
  EXPECT_EQ(ReadFile(kFile01), kOld01);
}

TEST_F(NetworkConfirmTest, TimerFirstLeavesNothingToKeep) {
  auto session = startPending(kForms[2]);
  ASSERT_FALSE(fireTimer().error);
  EXPECT_FALSE(fs::exists(kFile03));
  EXPECT_EQ(changeEntries(),
            (std::vector<std::string>{"network-change-pending", "network-change-reverted timeout ok"}));
  // The shell was still at its question while another process reverted, so this yes comes too late
  // and must not bring the DNS file back.
  session->send("j\n");
  EXPECT_TRUE(session->waitNext("Zeit abgelaufen – die Änderung wurde bereits zurückgenommen")) << session->seen();
  EXPECT_EQ(session->wait(), 0);
  EXPECT_FALSE(fs::exists(kFile03));
}

TEST_F(NetworkConfirmTest, BootRevertGeneratesTheOldNetworkWithoutApplying) {
  PutFile(kFile01, kOld01, 0600);
  auto session = startPending(kForms[3]);
  ::kill(session->pid(), SIGKILL);
  session->wait();
  // Drops the calls made by the change itself, so the list below holds only what the boot run
  // does.
  korvane::testing::ClearCalls();
  const auto run = RunCombined(std::string(KORVANE_BIN_DIR) + "/korvane-network-revert", {"boot"});
  EXPECT_FALSE(run.error) << run.value;
  EXPECT_EQ(ReadFile(kFile01), kOld01);
  EXPECT_EQ(SandboxCalls(), std::vector<std::string>{"netplan generate"});
  EXPECT_EQ(changeEntries(), (std::vector<std::string>{"network-change-pending", "network-change-reverted boot ok"}));
}

TEST_F(NetworkConfirmTest, AnotherChangeIsRefusedWhileOneWaits) {
  auto session = startPending(kForms[0]);
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    // A second shell, fed from a pipe, tries each form. The "j" stands ready for a question that
    // must not come, which the check of its output confirms.
    const auto other = korvane::testing::RunShell(form.line + "\nj\nexit\n");
    EXPECT_NE(other.err.find("Eine Netzwerk-Änderung wartet noch auf Bestätigung: set network eth0 address "
                             "10.99.0.7/24 (Terminal /dev/pts/"),
              std::string::npos)
        << other.err;
    // "in 1" fits the remaining seconds from 120 down to 100, so all five attempts have to be
    // through within about twenty seconds of arming the timer.
    EXPECT_NE(other.err.find(", automatische Rücknahme in 1"), std::string::npos) << other.err;
    EXPECT_EQ(other.out.find(question(form.question)), std::string::npos) << other.out;
  }
  // The address file is left out here, because the waiting change itself has written it.
  EXPECT_FALSE(fs::exists(kFile02));
  EXPECT_FALSE(fs::exists(kFile03));
  EXPECT_EQ(mtuOf("vtest0"), "1500");
  session->send("j\n");
  EXPECT_TRUE(session->waitNext("✓ Änderung behalten")) << session->seen();
}

TEST_F(NetworkConfirmTest, AChangeWhoseTimerNeverCameIsRevertedByTheNextOne) {
  // Builds the leftover by hand: the MTU is already 1400, and the record below gives 1500 as the
  // old value and a deadline 100 seconds in the past. No timer file exists, so only the next
  // change can clean up.
  ASSERT_FALSE(RunCombined("ip", {"link", "set", "dev", "vtest0", "mtu", "1400"}).error);
  fs::create_directories(kStateDir);
  fs::permissions(kStateDir, fs::perms::owner_all);
  PutFile(kStateDir + "/pending",
          "kind=mtu\ncommand=set network vtest0 mtu 1400\ntty=/dev/pts/9\ndeadline=" +
              std::to_string(::time(nullptr) - 100) + "\npid=1\nstarted=1\ninterface=vtest0\nmtu=1500\n",
          0600);
  const auto piped = korvane::testing::RunShell("set network eth0 dns 1.1.1.1\nj\nexit\n");
  EXPECT_NE(piped.out.find("Keine Bestätigung – Änderung zurückgenommen"), std::string::npos) << piped.out;
  // The overdue change is undone and the new DNS change still goes through. Coming from a pipe, it
  // leaves no pending record of its own.
  EXPECT_EQ(mtuOf("vtest0"), "1500");
  EXPECT_FALSE(pending());
  EXPECT_TRUE(fs::exists(kFile03)) << piped.out << piped.err;
}

TEST_F(NetworkConfirmTest, NoTimerNoChange) {
  korvane::testing::SetState("fail/systemd-run", "Failed to connect to bus: No such file or directory\n");
  PutFile(kFile01, kOld01, 0600);
  // Uses start() and not startPending(), because the keep question never appears when the timer
  // cannot be armed.
  auto session = start(kForms[0]);
  EXPECT_TRUE(session->waitNext("ERROR: Automatische Rücknahme nicht möglich, nichts geändert: systemd-run: "
                                "Failed to connect to bus: No such file or directory: exit status 1"))
      << session->seen();
  EXPECT_EQ(session->wait(), 1);
  EXPECT_EQ(ReadFile(kFile01), kOld01);
  EXPECT_FALSE(pending());
  for (const std::string& call : SandboxCalls()) EXPECT_FALSE(call.starts_with("netplan")) << call;
}

TEST_F(NetworkConfirmTest, FailedRevertKeepsTheNewNetworkAndIsShownAtTheNextStart) {
  PutFile(kFile01, kOld01, 0600);
  auto session = startPending(kForms[0]);
  const std::string fresh = ReadFile(kFile01).value_or("");
  // Set only after the change is in effect, so the first apply succeeds and just the one of the
  // revert fails.
  korvane::testing::SetState("fail/netplan.apply", "Error: backend gone\n");
  session->send("n\n");
  EXPECT_TRUE(session->waitNext("ERROR: Rücknahme fehlgeschlagen: netplan apply: Error: backend gone: exit status 1")) << session->seen();
  EXPECT_EQ(session->wait(), 1);
  // Neither old nor new would be worse: the files hold the new network, which was running.
  EXPECT_EQ(ReadFile(kFile01), fresh);
  // The record goes even though the revert failed, so the change no longer counts as waiting.
  EXPECT_FALSE(pending());
  EXPECT_EQ(changeEntries(),
            (std::vector<std::string>{"network-change-pending", "network-change-reverted declined failed"}));

  // A failure of the timer's own revert is told at the next start, once.
  korvane::testing::RemoveState("fail/netplan.apply");
  // The failed revert left the new address in the file, so the old text is put back before the
  // second round.
  PutFile(kFile01, kOld01, 0600);
  session = startPending(kForms[0]);
  ::kill(session->pid(), SIGKILL);
  session->wait();
  korvane::testing::SetState("fail/netplan.apply", "Error: backend gone\n");
  EXPECT_TRUE(fireTimer().error);
  // This start prints the stored failure and uses it up; the start after it must say nothing more
  // about a revert.
  const auto next = korvane::testing::RunShell("exit\n");
  EXPECT_NE(next.out.find("\033[31mAutomatische Rücknahme einer Netzwerk-Änderung fehlgeschlagen:\033[0m\n  \033[31mset "
                          "network eth0 address 10.99.0.7/24: Rücknahme fehlgeschlagen: netplan apply: Error: backend "
                          "gone: exit status 1"),
            std::string::npos)
      << next.out;
  EXPECT_EQ(korvane::testing::RunShell("exit\n").out.find("Rücknahme"), std::string::npos);
}

TEST_F(NetworkConfirmTest, ConsoleAndPipeKeepTodaysFlow) {
  // On a console: today's bytes, with the terminal's echo and line ends.
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    SetUp();
    // Has to come after SetUp(), which clears the flag, and before start(), whose child takes its
    // copy when it is forked.
    gAsConsole = true;
    auto session = start(form);
    const std::string done = form.file.empty()
                                 ? "  \033[32m✓ MTU geändert (nicht persistent — netplan für Persistenz nutzen)\033[0m\r\n"
                                 : "  \033[32m✓ Netzwerk-Konfiguration angewendet\033[0m\r\n";
    EXPECT_EQ(session->wait(), 0) << session->seen();
    // The process can end before its last output has been read, so the closing message is awaited
    // before the whole text is compared.
    session->waitFor(done, 5s);
    const std::string& seen = session->seen();
    EXPECT_TRUE(seen.ends_with(question(form.question) + "j\r\n" + done)) << ::testing::PrintToString(seen);
    EXPECT_EQ(seen.find("Rücknahme"), std::string::npos);
    EXPECT_FALSE(pending());
    EXPECT_FALSE(fs::exists(StatePath(kTimer)));
    for (const std::string& call : SandboxCalls()) EXPECT_FALSE(call.starts_with("systemd-run")) << call;
  }
  // From a pipe: the same.
  SetUp();
  const auto piped = korvane::testing::RunShell("set network eth0 gateway 10.99.0.254\nj\nexit\n");
  // A pipe echoes no typed "j", so the result follows the question directly and ends in a bare
  // newline.
  EXPECT_NE(piped.out.find(question("Gateway jetzt ändern?") + "  \033[32m✓ Netzwerk-Konfiguration angewendet\033[0m\n"),
            std::string::npos)
      << piped.out;
  EXPECT_EQ(piped.out.find("Rücknahme"), std::string::npos);
  EXPECT_FALSE(pending());
  // Comparing the whole list also shows that no timer was requested.
  EXPECT_EQ(SandboxCalls(), std::vector<std::string>{"netplan apply"});
}

}  // namespace
}  // namespace korvane::commands
