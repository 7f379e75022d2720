// show configuration, its archive view and diff, and execute support-bundle, on the
// sandbox's copies of /etc, /opt and /var with planted secrets; the backups come from the
// real `execute backup`, the diffs from the real `diff`, the bundle's archive from tar.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/process.h"
#include "core/text.h"
#include "shell/commands/common.h"
#include "shell/commands/execute.h"
#include "shell/commands/execute_support.h"
#include "shell/commands/set.h"
#include "shell/commands/set_network.h"
#include "shell/commands/show.h"
#include "support/checks.h"
#include "support/execute.h"
#include "support/journal_listener.h"
#include "support/pty_session.h"

namespace korvane::commands {
namespace {

using namespace korvane::testing;
namespace fs = std::filesystem;

// Backups and support bundles share this directory and are told apart by the prefix of their
// names.
const std::string kStore = "/var/backups/korvane";
// Serves both as the content of the admin password file and as an entry in the secrets list, so
// the two cannot drift apart.
const std::string kHash = "$2a$10$PlantedHashPlantedHashPlantedHashPlantedHashPlantedHa";
// What `show configuration` masks, planted where an appliance keeps it.
const std::vector<std::string> kSecrets = {"VrrpPlant41", "WlanPlant52", "EnvPlant63", "JwtPlant74", kHash};

// Builds the starting state for each test. The directories are removed first, because tests add
// files such as the DNS drop-in, and a leftover one would show up in the next view or diff. Files
// under /opt and /etc/hostname are simply overwritten.
void plantAppliance() {
  fs::remove_all("/etc/netplan");
  fs::remove_all("/etc/keepalived");
  fs::remove_all("/etc/korvane");
  fs::remove_all(kStore);
  // Mode 0600 matters here and below: it is what makes a file unreadable for the test that runs
  // the shell as another user.
  PutFile("/etc/korvane/ha.conf", "HA_ROLE=master\nHA_LOCAL_IP=10.99.0.2\nHA_PEER_IPS=10.99.0.3\n", 0600);
  PutFile("/etc/korvane/.setup-complete", "", 0644);
  PutFile("/etc/korvane/.initial-admin-password", kHash, 0600);
  PutFile("/etc/korvane/os-version", "2.1\n", 0644);
  PutFile("/etc/keepalived/keepalived.conf",
          "vrrp_instance VI_1 {\n    state MASTER\n    authentication {\n        auth_type PASS\n"
          "        auth_pass VrrpPlant41\n    }\n}\n",
          0600);
  PutFile("/etc/netplan/01-korvane.yaml", "network:\n  version: 2\n  ethernets:\n    eth0:\n      dhcp4: true\n", 0600);
  PutFile("/etc/netplan/50-wifi.yaml",
          "network:\n  wifis:\n    wlan0:\n      addresses: [192.168.5.2/24]\n      access-points:\n"
          "        \"Lager\":\n          password: \"WlanPlant52\"\n",
          0600);
  PutFile("/opt/korvane/.env", "TZ=Europe/Berlin\nPOSTGRES_PASSWORD=EnvPlant63\nJWT_SECRET=JwtPlant74\n", 0600);
  PutFile("/opt/korvane/.version", "1.4.2\n", 0644);
  PutFile("/etc/hostname", "fw-alt\n", 0644);
  // The bundle test later searches for this CREATE TABLE text to show that no database dump ends
  // up in a support archive.
  SetState("docker/pg_dump", "-- dump\nCREATE TABLE t (x int);\n");
  SetState("docker/version", "24.0.5\n");
}

// Checks every secret separately, so one failure names both the secret that leaked and the text it
// leaked into.
void expectNoSecret(const std::string& text, const std::string& where) {
  for (const auto& secret : kSecrets) EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << where;
}

// The archives of one kind in the store.
std::vector<std::string> storeFiles(const std::string& prefix) {
  std::vector<std::string> names;
  // The fixture deletes the store, and iterating over a missing directory would throw. No store
  // therefore counts as no archives.
  if (!fs::exists(kStore)) return names;
  for (const auto& entry : fs::directory_iterator(kStore)) {
    const std::string name = entry.path().filename();
    if (name.starts_with(prefix) && name.ends_with(".tar.gz")) names.push_back(name);
  }
  // Directory order is unspecified, so the names are sorted to give callers a stable result.
  std::sort(names.begin(), names.end());
  return names;
}

// Makes one backup through the real command and returns its bare file name. Older backups are
// deleted first, so the single name left must be the new one. It returns a value and so cannot use
// ASSERT; on failure the name may be empty, which callers that depend on it can check.
std::string makeBackup() {
  for (const auto& name : storeFiles("backup-")) fs::remove(kStore + "/" + name);
  OutputCapture out;
  // Answers the command's confirmation question with yes.
  InputScript yes("j\n");
  EXPECT_FALSE(ExecuteBackup({})) << out.text();
  const auto names = storeFiles("backup-");
  EXPECT_EQ(names.size(), 1u) << out.text();
  return names.empty() ? "" : names.front();
}

// The result of one view: err is empty on success, and text holds what was printed up to that
// point in either case.
struct Shown {
  Status err;
  std::string text;
};
Shown show(const Args& args) {
  OutputCapture out;
  Shown shown;
  shown.err = ShowConfiguration(args);
  // The text has to be read while the capture still exists, so it is copied into the result before
  // returning.
  shown.text = out.text();
  return shown;
}

// Every test starts from the same planted appliance. Whether output counts as a terminal is
// process-wide state that one test switches on, so it is reset here along with the files.
class ShowConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plantAppliance();
    SetOutputOnTerminal(false);
  }
};

TEST_F(ShowConfigurationTest, TheRunningViewMasksEverySecretAndCallsOutTheModes) {
  const Shown shown = show({});
  ASSERT_FALSE(shown.err) << shown.err->message;
  expectNoSecret(shown.text, "the view");
  // The explicit std::string around the bare literals gives all list elements one type, without
  // which the loop's list would not compile. Entries that join a header to its first lines also
  // prove that the content stands under the right file.
  for (const std::string& want : {
           HeaderBytes("/etc/keepalived/keepalived.conf") + "  vrrp_instance VI_1 {\n",
           std::string("          auth_pass ********\n"),
           HeaderBytes("/etc/netplan/01-korvane.yaml") + FormatRow("eth0", "DHCP"),
           HeaderBytes("/etc/netplan/50-wifi.yaml") + FormatRow("wlan0", "statisch (192.168.5.2/24)"),
           std::string("            password: ********\n"),
           HeaderBytes("/etc/korvane/.initial-admin-password") + FormatRow("Status", "vorhanden (wird nie angezeigt)"),
           HeaderBytes("/etc/korvane/.setup-complete") + FormatRow("Status", "vorhanden"),
           HeaderBytes("/opt/korvane/.env") + "  TZ=Europe/Berlin\n  POSTGRES_PASSWORD=********\n  JWT_SECRET=********\n",
           HeaderBytes("/etc/hostname") + "  fw-alt\n",
       }) {
    EXPECT_NE(shown.text.find(want), std::string::npos) << want << "\n---\n" << shown.text;
  }
}

TEST_F(ShowConfigurationTest, AnUnreadableFileGivesOneDimLineAndTheViewGoesOn) {
  // The planted files belong to the account running the tests, so a 0600 file is closed to this
  // user while the 0644 version file stays readable. That gives one failing and one working
  // section in the same view.
  const ShellOutcome o = RunShell("show configuration\nexit\n", {.uid = kNobody});
  ASSERT_EQ(o.status, 0) << o.err;
  expectNoSecret(o.out, "nobody's view");
  EXPECT_NE(o.out.find(HeaderBytes("/etc/keepalived/keepalived.conf") +
                       "  \033[2mnicht lesbar: Permission denied\033[0m\n"),
            std::string::npos)
      << o.out;
  // What follows is still there.
  EXPECT_NE(o.out.find(HeaderBytes("/opt/korvane/.version") + "  1.4.2\n"), std::string::npos) << o.out;
  // An unreadable file is part of the view, not an error: nothing red on stderr, and the exit
  // status stays 0.
  EXPECT_EQ(o.err.find("\033[31m"), std::string::npos) << o.err;
}

TEST_F(ShowConfigurationTest, AnArchiveByNameOrPathReadsThroughTheJudgeAndWritesNothing) {
  const std::string name = makeBackup();
  ASSERT_FALSE(name.empty());
  // The running file changes after the backup, so HA_ROLE=master below can only come from the
  // archive.
  PutFile("/etc/korvane/ha.conf", "HA_ROLE=backup\n", 0600);
  // Listing /tmp before and after shows that reading an archive leaves no unpacked files behind.
  const auto before = ListDirectory("/tmp");
  // A bare name is looked up in the store, and a full path must lead to the same view.
  for (const std::string& word : {name, kStore + "/" + name}) {
    SCOPED_TRACE(word);
    const Shown shown = show({word});
    ASSERT_FALSE(shown.err) << shown.err->message;
    expectNoSecret(shown.text, "the archive's view");
    EXPECT_NE(shown.text.find("  Backup: \033[36m" + kStore + "/" + name + "\033[0m\n"), std::string::npos);
    EXPECT_NE(shown.text.find(HeaderBytes("/etc/korvane/ha.conf") + "  HA_ROLE=master\n"), std::string::npos)
        << shown.text;
    EXPECT_NE(shown.text.find("auth_pass ********"), std::string::npos);
    // What no backup holds is named once, never shown as the archive's.
    EXPECT_NE(shown.text.find("Nicht im Backup: /etc/hostname, /etc/hosts"), std::string::npos);
    // The running host name must not slip into the archive's view just because the archive has
    // none.
    EXPECT_EQ(shown.text.find("fw-alt"), std::string::npos);
  }
  EXPECT_EQ(ListDirectory("/tmp"), before);
  EXPECT_EQ(Slurp("/etc/korvane/ha.conf"), "HA_ROLE=backup\n");

  // What the restore refuses, the view refuses alike.
  PutFile("/tmp/evil/etc/korvane/x", "x\n");
  // One symbolic link inside an otherwise plain archive is enough for the whole archive to be
  // refused.
  fs::create_symlink("/etc/shadow", "/tmp/evil/etc/korvane/link");
  ASSERT_TRUE(RunOutput("tar", {"czf", kStore + "/evil.tar.gz", "-C", "/tmp/evil", "etc/korvane"}).ok());
  const Shown evil = show({"evil.tar.gz"});
  ASSERT_TRUE(evil.err);
  EXPECT_NE(evil.err->message.find("symbolische Verknüpfung"), std::string::npos) << evil.err->message;
  // A result of 0 means the message begins with this text, which is stricter than merely
  // containing it.
  EXPECT_EQ(show({"missing.tar.gz"}).err->message.find("Datei nicht gefunden"), 0u);
}

// A header as a diff shows it through a pipe: without colours.
std::string PlainHeader(const std::string& title) { return "\n" + title + "\n" + Rule54() + "\n"; }

// The diff of a fresh backup after one change, as the operator sees it through a pipe.
std::string diffAgainst(const std::string& name) {
  // The diff runs from the running system to the archive: minus lines are what a restore would
  // take away, plus lines what it would bring.
  const Shown shown = show({"diff", name});
  EXPECT_FALSE(shown.err) << shown.err->message;
  return shown.text;
}

TEST_F(ShowConfigurationTest, ADiffAfterSetHostnameShowsThatARestoreLeavesTheHostName) {
  const std::string name = makeBackup();
  {
    // The inner block ends this capture before diffAgainst opens its own.
    OutputCapture out;
    InputScript yes("j\n");
    ASSERT_FALSE(SetHostname({"fw-neu"})) << out.text();
  }
  const std::string diff = diffAgainst(name);
  // No backup holds the host name files: a restore changes neither, and says so.
  EXPECT_NE(diff.find("  ✓ Keine Unterschiede: eine Wiederherstellung ändert nichts.\n"), std::string::npos) << diff;
  EXPECT_NE(diff.find("  Nicht im Backup, bleibt bei einer Wiederherstellung: /etc/hostname, /etc/hosts,"),
            std::string::npos)
      << diff;
  // Not a single hunk header may appear, although the host name did change.
  EXPECT_EQ(diff.find("@@"), std::string::npos) << diff;
  // Through a pipe the diff comes without colours.
  const std::size_t body = diff.find('\n', diff.find("Geheimnisse sind maskiert"));
  // This also catches a missing notice: the inner find then gives npos, the search from there
  // finds nothing, and body is npos too. Colours are only ruled out after the notice, since the
  // lines above it may carry them.
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(diff.find('\033', body), std::string::npos) << diff;
}

TEST_F(ShowConfigurationTest, ADiffAfterOneChangeShowsExactlyThatChange) {
  const std::string name = makeBackup();
  {
    OutputCapture out;
    InputScript yes("j\n");
    // Writes the drop-in 03-korvane-dns.yaml, which the backup made above does not contain.
    ASSERT_FALSE(setDNS({"eth0", "9.9.9.9"})) << out.text();
  }
  const std::string diff = diffAgainst(name);
  expectNoSecret(diff, "the diff");
  const std::string file = "/etc/netplan/03-korvane-dns.yaml";
  // The drop-in is new on the running system; a restore leaves it, as it packs no deletions.
  EXPECT_EQ(diff.find("@@"), std::string::npos) << diff;
  // The other way round: the archive holds a file the running system lost.
  fs::remove("/etc/netplan/50-wifi.yaml");
  const std::string back = diffAgainst(name);
  expectNoSecret(back, "the diff");
  // A missing file is compared as the single line "nicht vorhanden", hence -1 on the old side. The
  // new side has nine lines: the summary, an empty line and seven lines of YAML. The password is
  // masked before the comparison.
  const std::string want = PlainHeader("/etc/netplan/50-wifi.yaml") +
                           "  --- a/etc/netplan/50-wifi.yaml\n"
                           "  +++ b/etc/netplan/50-wifi.yaml\n"
                           "  @@ -1 +1,9 @@\n"
                           "  -nicht vorhanden\n"
                           "  +wlan0: statisch (192.168.5.2/24)\n"
                           "  +\n"
                           "  +network:\n"
                           "  +  wifis:\n"
                           "  +    wlan0:\n"
                           "  +      addresses: [192.168.5.2/24]\n"
                           "  +      access-points:\n"
                           "  +        \"Lager\":\n"
                           "  +          password: ********\n";
  EXPECT_NE(back.find(want), std::string::npos) << back;
  // One hunk header holds four @ signs, two on each side of the ranges, so the count proves there
  // is no second hunk.
  EXPECT_EQ(std::count(back.begin(), back.end(), '@'), 4) << back;  // one hunk, in one file
  EXPECT_EQ(back.find(file), std::string::npos) << back;
}

TEST_F(ShowConfigurationTest, MaskedLinesStayMaskedOnBothSidesAndColoursNeedATerminal) {
  const std::string name = makeBackup();
  // Both the state and the password change here, so one diff has a visible change and a hidden
  // one.
  PutFile("/etc/keepalived/keepalived.conf",
          "vrrp_instance VI_1 {\n    state BACKUP\n    authentication {\n        auth_type PASS\n"
          "        auth_pass VrrpNeu2024\n    }\n}\n",
          0600);
  const std::string plain = diffAgainst(name);
  expectNoSecret(plain, "the diff");
  // The new password is not in the secrets list, so it needs its own check beside expectNoSecret.
  EXPECT_EQ(plain.find("VrrpNeu2024"), std::string::npos);
  EXPECT_NE(plain.find("  -    state BACKUP\n  +    state MASTER\n"), std::string::npos) << plain;
  // The passwords differ but both are masked to the same text, so the line counts as unchanged.
  // Its 11 leading spaces are 2 of view indent, 1 diff marker and 8 from the file.
  EXPECT_NE(plain.find("           auth_pass ********\n"), std::string::npos) << plain;  // a context line

  // The same diff again, now as if written to a terminal: only the colour codes are added around
  // the changed lines.
  SetOutputOnTerminal(true);
  const std::string coloured = diffAgainst(name);
  EXPECT_NE(coloured.find("  \033[31m-    state BACKUP\033[0m\n  \033[32m+    state MASTER\033[0m\n"), std::string::npos)
      << coloured;

  // Only the secret differs: said, never shown.
  SetOutputOnTerminal(false);
  // The state matches the archive again. Without the special message, a diff of the masked texts
  // would come out empty and hide that a restore changes the password.
  PutFile("/etc/keepalived/keepalived.conf",
          "vrrp_instance VI_1 {\n    state MASTER\n    authentication {\n        auth_type PASS\n"
          "        auth_pass VrrpNeu2024\n    }\n}\n",
          0600);
  const std::string secretOnly = diffAgainst(name);
  EXPECT_NE(secretOnly.find(PlainHeader("/etc/keepalived/keepalived.conf") +
                            "  Nur maskierte Werte unterscheiden sich.\n"),
            std::string::npos)
      << secretOnly;
  EXPECT_EQ(secretOnly.find("VrrpNeu2024"), std::string::npos);
}

TEST_F(ShowConfigurationTest, OnATerminalTheShellColoursTheDiff) {
  const std::string name = makeBackup();
  PutFile("/etc/korvane/ha.conf", "HA_ROLE=backup\n", 0600);
  // Runs the real binary on a pseudo-terminal, since only there does the shell itself decide to
  // use colour. execl returns only on failure, and 127 is the usual exit status for a command that
  // could not be started.
  PtySession shell([] {
    const std::string korvane = std::string(KORVANE_BIN_DIR) + "/korvane";
    ::execl(korvane.c_str(), "korvane", static_cast<char*>(nullptr));
    return 127;
  });
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.waitNext("# ")) << shell.seen();
  // A terminal's Enter key sends a carriage return, so the line ends in \r and not \n.
  shell.send("show configuration diff " + name + "\r");
  EXPECT_TRUE(shell.waitNext("\033[31m-HA_ROLE=backup\033[0m")) << shell.seen();
  EXPECT_TRUE(shell.waitNext("\033[32m+HA_ROLE=master\033[0m")) << shell.seen();
  // The view fits the screen, so less has already gone: q lands on the line, which Ctrl+U clears.
  shell.send("q\x15" "exit\r");
  // The string sent above is split in two because a hex escape takes every hex digit that follows:
  // written in one piece, \x15 would swallow the e of exit.
  EXPECT_EQ(shell.finish(), 0) << shell.seen();
}

// ---- the support bundle --------------------------------------------------------------

struct Bundle {
  // What one run of the bundle command left behind. An empty path means the store did not hold
  // exactly one support archive afterwards, and then nothing was unpacked.
  Status err;
  std::string printed;
  std::string path;
  std::string dir;  // unpacked
};

// Removes older bundles, runs the command and unpacks the one archive it finds with the real tar.
// Tests check err and path before they look at the members, because dir stays empty when no
// archive was found.
Bundle makeBundle() {
  for (const auto& name : storeFiles("support-")) fs::remove(kStore + "/" + name);
  Bundle b;
  {
    OutputCapture out;
    b.err = ExecuteSupportBundle({});
    b.printed = out.text();
  }
  const auto names = storeFiles("support-");
  if (names.size() != 1) return b;
  b.path = kStore + "/" + names.front();
  b.dir = "/tmp/bundle-unpacked";
  // The directory name is fixed, so files from an earlier bundle must go or they would pass for
  // members of this one.
  fs::remove_all(b.dir);
  fs::create_directories(b.dir);
  EXPECT_TRUE(RunOutput("tar", {"xzf", b.path, "-C", b.dir}).ok());
  return b;
}

// Every file of the unpacked bundle, by its name below the bundle's directory.
std::vector<std::pair<std::string, std::string>> members(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      // Only the last part of the path is kept, so tests need not know the name of the bundle's
      // own directory.
      files.emplace_back(entry.path().filename(), ReadFile(entry.path().string()).value_or(""));
    }
  }
  // Sorted by name, which lets a test compare the names with a fixed list.
  std::sort(files.begin(), files.end());
  return files;
}

std::string member(const Bundle& b, const std::string& name) {
  for (auto& [file, content] : members(b.dir)) {
    if (file == name) return content;
  }
  // A missing file yields this marker, so a search for expected text fails. A search that expects
  // nothing would still succeed, so it needs a positive check on the same file beside it.
  return "<missing>";
}

TEST_F(ShowConfigurationTest, TheBundleHoldsEveryPartAndNoSecretInAnyByte) {
  // The second line carries a secret in free log text, outside any configuration file, so masking
  // has to cover the journal as well.
  SetState("journal/korvane", "Dez 18 06:00:01 fw korvane[1]: Befehl ausgeführt: set network\n"
                              "Dez 18 06:00:02 fw app[2]: leaked POSTGRES_PASSWORD=EnvPlant63\n");
  // Must exist before the bundle is made, or the entry the command writes to the journal would be
  // missed.
  JournalListener journal;
  const Bundle b = makeBundle();
  ASSERT_FALSE(b.err) << b.err->message << b.printed;
  ASSERT_FALSE(b.path.empty()) << b.printed;

  struct stat st {};
  ASSERT_EQ(::stat(b.path.c_str(), &st), 0);
  // The mask drops the file type but keeps the special bits, so the mode has to be exactly 0600,
  // readable by the owner alone.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 0u);
  EXPECT_TRUE(std::regex_match(fs::path(b.path).filename().string(),
                               std::regex(R"(support-[0-9]{8}-[0-9]{6}\.tar\.gz)")));

  std::vector<std::string> names;
  for (const auto& [name, content] : members(b.dir)) {
    names.push_back(name);
    expectNoSecret(content, name);
  }
  // Compares the complete list, so an unexpected extra file fails just like a missing one. It
  // follows the sort order of members().
  EXPECT_EQ(names, (std::vector<std::string>{"container.txt", "journal.txt", "kernel.txt", "konfiguration.txt",
                                             "manifest.txt", "show-dns.txt", "show-firewall.txt", "show-ha.txt",
                                             "show-network-arp.txt", "show-network-interfaces.txt",
                                             "show-network-routes.txt", "show-service.txt", "show-system.txt",
                                             "versionen.txt"}));
  // The raw bytes too, compressed or not: no part hides a secret in a header.
  const std::string raw = RunOutput("bash", {"-c", "gzip -dc '" + b.path + "'"}).value;
  expectNoSecret(raw, "the tar stream");
  EXPECT_EQ(raw.find("CREATE TABLE"), std::string::npos);

  EXPECT_NE(member(b, "konfiguration.txt").find("        auth_pass ********\n"), std::string::npos);
  EXPECT_EQ(member(b, "konfiguration.txt").find('\033'), std::string::npos);
  // The leaked line stays in the journal, and only its value is replaced.
  EXPECT_NE(member(b, "journal.txt").find("leaked POSTGRES_PASSWORD=********"), std::string::npos);
  EXPECT_NE(member(b, "show-ha.txt").find("Hochverfügbarkeit"), std::string::npos);
  EXPECT_NE(member(b, "versionen.txt").find("Korvane App:    1.4.2"), std::string::npos) << member(b, "versionen.txt");
  const std::string manifest = member(b, "manifest.txt");
  for (const std::string_view part : {"konfiguration.txt", "show-system.txt", "show-network-arp.txt", "journal.txt",
                                 "kernel.txt", "versionen.txt", "container.txt"}) {
    // The manifest pads the result to 8 characters, so ok is followed by six spaces and FEHLER by
    // two.
    EXPECT_NE(manifest.find("ok      " + std::string(part)), std::string::npos) << part << "\n" << manifest;
  }
  EXPECT_NE(b.printed.find("  \033[36mJournal (24 h)...\033[0m \033[32m✓\033[0m\n"), std::string::npos) << b.printed;
  EXPECT_NE(b.printed.find("  \033[32m✓ Support-Archiv erstellt: " + b.path + "\033[0m\n  Größe: "), std::string::npos);

  // The journal call: the appliance's units and our own programs, the last day.
  const auto calls = CallsOf("journalctl");
  // A single call has to cover all units and programs, and the checks below look at that one call.
  ASSERT_EQ(calls.size(), 1u);
  for (const std::string_view want : {"--since=-24h", "_SYSTEMD_UNIT=keepalived.service", "UNIT=docker.service",
                                 "SYSLOG_IDENTIFIER=korvane", "SYSLOG_IDENTIFIER=korvane-setup"}) {
    EXPECT_NE(calls[0].find(" " + std::string(want)), std::string::npos) << want << " in " << calls[0];
  }
  // And the journal records it.
  bool recorded = false;
  for (const auto& entry : journal.entries()) {
    // The key is looked up with count first, because at() throws on entries that have no such
    // field. The recorded size must equal the finished file's, so the entry has to describe the
    // complete archive.
    if (entry.count("KORVANE_EVENT") && entry.at("KORVANE_EVENT") == "support-bundle") {
      recorded = entry.at("KORVANE_PATH") == b.path && entry.at("KORVANE_SIZE") == std::to_string(st.st_size);
    }
  }
  EXPECT_TRUE(recorded);
}

TEST_F(ShowConfigurationTest, ABundleWithTheEngineDownNotesThePartAndGoesOn) {
  // Makes docker calls fail with this message while the rest of the sandbox keeps working.
  SetState("fail/docker", "Cannot connect to the Docker daemon at unix:///var/run/docker.sock.\n");
  const Bundle b = makeBundle();
  // Undone before the first ASSERT, since a failing one leaves the test at once and the engine
  // would stay down for the next test.
  RemoveState("fail/docker");
  ASSERT_FALSE(b.err) << b.err->message;
  ASSERT_FALSE(b.path.empty()) << b.printed;
  const std::string manifest = member(b, "manifest.txt");
  // The name column is 28 wide, one more than show-network-interfaces.txt: 13 characters of
  // container.txt plus 15 spaces.
  EXPECT_NE(manifest.find("FEHLER  container.txt               Container-Engine (docker ps -a) – "), std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("Cannot connect to the Docker daemon"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("ok      journal.txt"), std::string::npos) << manifest;
  EXPECT_NE(b.printed.find("  \033[36mContainer-Engine (docker ps -a)...\033[0m \033[31m✗\033[0m\n"), std::string::npos)
      << b.printed;
  // Only one part counts as failed, although show-service also met the dead engine: that view
  // reports the problem as its normal text.
  EXPECT_NE(b.printed.find("1 Teil(e) fehlgeschlagen, siehe manifest.txt im Archiv."), std::string::npos);
  EXPECT_NE(member(b, "show-service.txt").find("Docker nicht erreichbar"), std::string::npos);
}

TEST_F(ShowConfigurationTest, AJournalOverTheCapIsCutFromItsOldEnd) {
  // 70 MiB of numbered lines, the newest last.
  std::string big;
  // The loop stops just past 70 MiB, so reserving 71 avoids copying the growing string.
  big.reserve(71u << 20);
  // A line is about 98 bytes, which gives roughly 750,000 entries. The rising number shows later
  // which end was cut.
  for (int i = 0; big.size() < (70u << 20); ++i) {
    big += "Dez 18 05:00:00 fw korvane[1]: Eintrag " + std::to_string(i) + " EnvPlant63 " + std::string(40, 'x') + "\n";
  }
  // The text ends in a newline, so the search starts one character before it and finds the end of
  // the line before. From there on is the last line, with its own newline.
  const std::string last = big.substr(big.rfind('\n', big.size() - 2) + 1);
  SetState("journal/korvane", big);
  big.clear();
  const Bundle b = makeBundle();
  RemoveState("journal/korvane");
  ASSERT_FALSE(b.err) << b.err->message;
  ASSERT_FALSE(b.path.empty()) << b.printed;
  // The limit holds for the packed file here and for the sum of the unpacked members below. The
  // second is the harder test, since these repetitive lines compress very well.
  EXPECT_LE(fs::file_size(b.path), static_cast<std::uintmax_t>(kSupportBundleCap));
  std::uintmax_t total = 0;
  for (const auto& [name, content] : members(b.dir)) total += content.size();
  EXPECT_LE(total, static_cast<std::uintmax_t>(kSupportBundleCap));
  const std::string journalText = member(b, "journal.txt");
  // More than 60 of the 70 MiB must survive, so the cut may drop only what is needed. Masking
  // alone saves 2 bytes a line, about 1.4 MiB in all.
  EXPECT_GT(journalText.size(), std::size_t{60} << 20);
  // The newest entry is there, the oldest went, and the cut is at a line's start.
  EXPECT_TRUE(journalText.ends_with(ReplaceAll(last, "EnvPlant63", "********"))) << journalText.substr(journalText.size() - 200);
  EXPECT_EQ(journalText.find("Eintrag 0 "), std::string::npos);
  // Starting with the full line prefix shows that no half line is left where the cut was made, and
  // the masking check after it covers the shortened text too.
  EXPECT_TRUE(journalText.starts_with("Dez 18 05:00:00 fw korvane[1]: Eintrag ")) << journalText.substr(0, 100);
  expectNoSecret(journalText, "the cut journal");
  EXPECT_NE(member(b, "manifest.txt").find("ok      journal.txt                 Journal (24 h) – gekürzt: die ältesten "),
            std::string::npos)
      << member(b, "manifest.txt");
}

TEST_F(ShowConfigurationTest, TheBundleNeedsRootAndNoWords) {
  // Any word is refused with the bare usage message, compared in full.
  EXPECT_EQ(ExecuteSupportBundle({"now"})->message, "usage: ");
  const ShellOutcome o = RunShell("execute support-bundle\nexit\n", {.uid = kNobody});
  EXPECT_NE(o.err.find(std::string(kRootRequired)), std::string::npos) << o.err;
  // The fixture emptied the store, so an empty list shows that neither refused call left an
  // archive.
  EXPECT_TRUE(storeFiles("support-").empty());
}

}  // namespace
}  // namespace korvane::commands
