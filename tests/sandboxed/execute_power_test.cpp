// execute reboot, shutdown and system update, answered by the sandbox's shutdown,
// apt-get and apt stand-ins.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/execute.h"
#include "shell/commands/common.h"
#include "shell/commands/execute.h"
#include "shell/router.h"

namespace korvane::commands {
namespace {

using namespace korvane::testing;
namespace fs = std::filesystem;

const std::string kRebootRequired = "/var/run/reboot-required";

// ---- reboot and shutdown ------------------------------------------------------------

const std::string kRebootIntro =
    "\n  \033[33m⚠  Das System wird jetzt neu gestartet.\033[0m\n  Alle Verbindungen werden getrennt.\n" +
    QuestionBytes("System jetzt neu starten?");
// Both intros end with the question, because it is printed even when the input ends without an
// answer.
const std::string kShutdownIntro =
    "\n  \033[33m⚠  Das System wird jetzt heruntergefahren.\033[0m\n" + QuestionBytes("System jetzt herunterfahren?");

// Case and surrounding blanks do not matter, so "  JA " agrees. The whole word has to match:
// "jein" starts like a yes but declines, as do an empty line and end of input. Declining is not an
// error and calls nothing.
TEST(ExecutePower, AskOnceThenHandOverToShutdown) {
  struct Case {
    std::string name;
    EntryFunction entry;
    std::string answers;
    std::string want;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"reboot yes", ExecuteReboot, "j\n", kRebootIntro + "  \033[32mNeustart wird eingeleitet...\033[0m\n",
       {"shutdown -r now"}},
      {"reboot JA", ExecuteReboot, "  JA \n", kRebootIntro + "  \033[32mNeustart wird eingeleitet...\033[0m\n",
       {"shutdown -r now"}},
      {"reboot no", ExecuteReboot, "n\n", kRebootIntro + "  Abgebrochen.\n", {}},
      {"reboot empty", ExecuteReboot, "\n", kRebootIntro + "  Abgebrochen.\n", {}},
      {"reboot end of input", ExecuteReboot, "", kRebootIntro + "  Abgebrochen.\n", {}},
      {"shutdown yes", ExecuteShutdown, "yes\n",
       kShutdownIntro + "  \033[32mHerunterfahren wird eingeleitet...\033[0m\n", {"shutdown -h now"}},
      {"shutdown no", ExecuteShutdown, "jein\n", kShutdownIntro + "  Abgebrochen.\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearCalls();
    InputScript in(c.answers);
    OutputCapture out;
    // The extra words must change neither the output nor the recorded call.
    const auto err = c.entry({"ignored", "words"});
    EXPECT_EQ(messageOf(err), "<none>");
    EXPECT_EQ(out.text(), c.want);
    EXPECT_EQ(SandboxCalls(), c.calls);
  }
}

TEST(ExecutePower, AFailingShutdownIsTheCommandsError) {
  // One marker serves both cases and there is no fixture to clear it. The loop uses only non-fatal
  // checks, so the removal at the end is still reached after a mismatch.
  SetState("fail/shutdown", "Failed to talk to init daemon.\n");
  struct Case {
    std::string name;
    EntryFunction entry;
    std::string want;
  };
  const Case cases[] = {
      {"reboot", ExecuteReboot, "exit status 1: Failed to talk to init daemon."},
      {"shutdown", ExecuteShutdown, "exit status 1: Failed to talk to init daemon."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputScript in("j\n");
    OutputCapture out;
    EXPECT_EQ(messageOf(c.entry({})), c.want);
  }
  RemoveState("fail/shutdown");
}

// ---- system update os ---------------------------------------------------------------

const std::string kListHeader = "Listing... Done\n";
// The name shown to the user is the part before the slash, here "openssl".
const std::string kOpenssl = "openssl/stable-security 3.0.13-1~deb12u1 amd64 [upgradable from: 3.0.11-1~deb12u2]\n";
const std::string kCurl = "curl/stable 7.88.1-10+deb12u5 amd64 [upgradable from: 7.88.1-10+deb12u4]\n";
// A linux-image package is what brings up the kernel warning; the linux-modules package below must
// not.
const std::string kKernel = "linux-image-amd64/stable-security 6.1.76-1 amd64 [upgradable from: 6.1.69-1]\n";
const std::string kModules = "linux-modules-6.1.0-18/stable 6.1.76-1 amd64 [upgradable from: 6.1.69-1]\n";
const std::string kRefreshOutput =
    "Hit:1 http://deb.debian.org/debian bookworm InRelease\nGet:2 http://security.debian.org bookworm-security "
    "InRelease [48.0 kB]\nFetched 48.0 kB in 1s (52.1 kB/s)\nReading package lists...\n";
// The refresh prints four lines and only the last three are shown: the "Hit:1" line is dropped,
// and so is the final line feed.
const std::string kRefreshLast3 =
    "Get:2 http://security.debian.org bookworm-security InRelease [48.0 kB]\nFetched 48.0 kB in 1s (52.1 "
    "kB/s)\nReading package lists...";

// The dimming and the two-space indent are applied once around the whole block, so its second and
// third lines start at the left edge.
const std::string kUpdateHead = HeaderBytes("OS Update (APT)") + "  \033[36mPrüfe auf Updates...\033[0m \033[32m✓\033[0m\n" +
                                "\033[2m  " + kRefreshLast3 + "\033[0m\n";
const std::string kUpToDate = "\n  \033[32m✓ System ist aktuell. Keine Updates verfügbar.\033[0m\n\n";
const std::string kKernelWarning =
    "  \033[33m⚠  Kernel-Update enthalten — Neustart erforderlich nach Installation.\033[0m\n\n";
const std::string kInstallQuestion = QuestionBytes("Updates jetzt installieren?");
const std::string kInstalling = "\n  \033[36mInstalliere Updates...\033[0m\n";
const std::string kInstalled = "\n  \033[32m✓ Updates erfolgreich installiert.\033[0m\n";
const std::string kRebootAdvice = "\n  \033[33m⚠  Neustart empfohlen (Kernel oder kritische Pakete aktualisiert).\033[0m\n" +
                                  QuestionBytes("System jetzt neu starten?");
// The install writes straight to the terminal, so this text is expected from TerminalCapture and
// never in the command's own output.
const std::string kUpgradeOutput = "Reading package lists...\n3 upgraded, 0 newly installed.\n";

// Each package line is indented by two spaces and the block ends with an empty line. An empty list
// is not built with this, since the command then prints the up-to-date message instead.
std::string listed(const std::vector<std::string>& lines) {
  std::string out = "\n  \033[1mVerfügbare Updates:\033[0m\n\n";
  for (const auto& line : lines) out += "  " + line + "\n";
  return out + "\n";
}

const std::string kRefreshCall = "apt-get update -qq";
const std::string kListCall = "apt list --upgradable";
const std::string kUpgradeCall = "apt-get upgrade -y";
// The backslashes show that the reason reaches shutdown as one argument with spaces in it. "+1"
// gives one minute's notice, unlike the "now" of execute reboot.
const std::string kScheduledReboot = "shutdown -r +1 Korvane\\ OS\\ Kernel-Update";

struct UpdateCase {
  std::string name;
  std::string list;           // apt list's answer
  bool rebootRequired;        // the upgrade leaves /var/run/reboot-required
  // The first line answers the install question, the second the reboot question; a missing line
  // reads as end of input.
  std::string answers;
  std::string want;
  std::vector<std::string> calls;
  std::string terminal;       // what the attached install printed
};

class ExecuteUpdateOS : public ::testing::Test {
 protected:
  // The package listing is not set here: run() takes it from the case, and tests that dispatch on
  // their own set it themselves.
  void SetUp() override {
    SetState("apt/update", kRefreshOutput);
    SetState("apt/upgrade", kUpgradeOutput);
  }
  void TearDown() override {
    // The list covers every state a test in this fixture may set, so a new marker has to be added
    // here or it will reach later tests.
    for (const auto* file : {"apt/update", "apt/list", "apt/upgrade", "fail/apt-get.update", "fail/apt-get.upgrade",
                             "fail/apt.list"}) {
      RemoveState(file);
    }
    fs::remove(kRebootRequired);
  }

  // Runs one case from a clean start and expects the command to return no error. Tests where it
  // must fail therefore call the dispatcher themselves.
  void run(const UpdateCase& c) {
    SCOPED_TRACE(c.name);
    SetState("apt/list", c.list);
    // The previous case may have left the marker, which would bring a reboot question into a case
    // that expects none.
    fs::remove(kRebootRequired);
    // The stand-in upgrade cannot leave the marker itself, so it is there from the start.
    if (c.rebootRequired) PutFile(kRebootRequired, "*** System restart required ***\n");
    ClearCalls();
    InputScript in(c.answers);
    OutputCapture out;
    TerminalCapture terminal;
    const auto err = shell::dispatch("execute system update os");
    EXPECT_EQ(terminal.text(), c.terminal);
    EXPECT_EQ(messageOf(err), "<none>");
    EXPECT_EQ(out.text(), c.want);
    EXPECT_EQ(SandboxCalls(), c.calls);
  }
};

// The cases follow the dialogue to each of its ends. The listing alone decides about the kernel
// warning, which comes before the install question. A reboot is scheduled only after two yeses;
// with "j" alone the second question meets end of input, which counts as no and leaves the reboot
// pending.
TEST_F(ExecuteUpdateOS, ListsWarnsInstallsAndOffersTheReboot) {
  const UpdateCase cases[] = {
      {"nothing to upgrade", kListHeader, false, "", kUpdateHead + kUpToDate, {kRefreshCall, kListCall}, ""},
      {"declined", kListHeader + kOpenssl + kCurl, false, "n\n",
       kUpdateHead + listed({"openssl 3.0.13-1~deb12u1 → amd64", "curl 7.88.1-10+deb12u5 → amd64"}) +
           kInstallQuestion + "  Abgebrochen.\n",
       {kRefreshCall, kListCall}, ""},
      {"installed, no reboot needed", kListHeader + kOpenssl, false, "j\n",
       kUpdateHead + listed({"openssl 3.0.13-1~deb12u1 → amd64"}) + kInstallQuestion + kInstalling + kInstalled +
           "\n",
       {kRefreshCall, kListCall, kUpgradeCall}, kUpgradeOutput},
      {"kernel, reboot scheduled", kListHeader + kOpenssl + kKernel, true, "j\nj\n",
       kUpdateHead + listed({"openssl 3.0.13-1~deb12u1 → amd64", "linux-image-amd64 6.1.76-1 → amd64"}) +
           kKernelWarning + kInstallQuestion + kInstalling + kInstalled + kRebootAdvice +
           "  Neustart wird eingeleitet...\n\n",
       {kRefreshCall, kListCall, kUpgradeCall, kScheduledReboot}, kUpgradeOutput},
      {"kernel, reboot later", kListHeader + kKernel, true, "j\nn\n",
       kUpdateHead + listed({"linux-image-amd64 6.1.76-1 → amd64"}) + kKernelWarning + kInstallQuestion + kInstalling +
           kInstalled + kRebootAdvice +
           "  \033[2mNeustart ausstehend. Führe 'execute reboot' aus wenn bereit.\033[0m\n\n",
       {kRefreshCall, kListCall, kUpgradeCall}, kUpgradeOutput},
      {"kernel, reboot question at end of input", kListHeader + kKernel, true, "j\n",
       kUpdateHead + listed({"linux-image-amd64 6.1.76-1 → amd64"}) + kKernelWarning + kInstallQuestion + kInstalling +
           kInstalled + kRebootAdvice +
           "  \033[2mNeustart ausstehend. Führe 'execute reboot' aus wenn bereit.\033[0m\n\n",
       {kRefreshCall, kListCall, kUpgradeCall}, kUpgradeOutput},
      {"modules alone are no kernel", kListHeader + kModules, false, "n\n",
       kUpdateHead + listed({"linux-modules-6.1.0-18 6.1.76-1 → amd64"}) + kInstallQuestion + "  Abgebrochen.\n",
       {kRefreshCall, kListCall}, ""},
  };
  for (const auto& c : cases) run(c);
}

// The list holds 26 entries: pkg1 to pkg25, with the kernel placed after pkg22 as entry 23. Only
// pkg1 to pkg20 are expected on screen, and the kernel must not cause a warning. The upgrade call
// names no packages, so the limit affects the display and not what is installed.
TEST_F(ExecuteUpdateOS, OnlyTheFirstTwentyPackagesAreListedAndLookedAt) {
  std::string list = kListHeader;
  std::vector<std::string> shown;
  for (int i = 1; i <= 25; ++i) {
    const std::string name = "pkg" + std::to_string(i);
    list += name + "/stable 1." + std::to_string(i) + " amd64 [upgradable from: 1.0]\n";
    if (i <= 20) shown.push_back(name + " 1." + std::to_string(i) + " → amd64");
    if (i == 22) list += kKernel;  // past the listing's limit: no kernel warning
  }
  run({"25 packages", list, false, "j\n",
       kUpdateHead + listed(shown) + kInstallQuestion + kInstalling + kInstalled + "\n",
       {kRefreshCall, kListCall, kUpgradeCall}, kUpgradeOutput});
}

// The listing still contains openssl, so the up-to-date message can only come from the failed
// call. No error is returned, and the waiting "j" must not start an install.
TEST_F(ExecuteUpdateOS, AFailingListingCountsAsNothingToUpgrade) {
  SetState("fail/apt.list", "E: broken\n");
  run({"listing fails", kListHeader + kOpenssl, false, "j\n", kUpdateHead + kUpToDate, {kRefreshCall, kListCall}, ""});
}

// Unlike a failed listing, a failed refresh ends the command. With a package listed and "j" ready,
// going on would show up as further calls.
TEST_F(ExecuteUpdateOS, AFailingRefreshStopsWithItsOutput) {
  SetState("fail/apt-get.update", "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242\n");
  SetState("apt/list", kListHeader + kOpenssl);
  ClearCalls();
  InputScript in("j\n");
  OutputCapture out;
  const auto err = shell::dispatch("execute system update os");
  // Apt's own text appears on screen below the red cross, and nothing follows the last colon in
  // the error.
  EXPECT_EQ(messageOf(err), "apt-get update: exit status 1: ");
  EXPECT_EQ(out.text(), HeaderBytes("OS Update (APT)") + "  \033[36mPrüfe auf Updates...\033[0m \033[31m✗\033[0m\n" +
                            "\033[2m  E: Could not get lock /var/lib/apt/lists/lock. It is held by process "
                            "4242\033[0m\n");
  EXPECT_EQ(SandboxCalls(), std::vector<std::string>{kRefreshCall});
}

// The screen stops after the installing line: neither the success message nor the reboot advice
// may follow. The install's output is not part of the error, which ends at the exit status.
TEST_F(ExecuteUpdateOS, AFailingInstallIsTheCommandsError) {
  SetState("fail/apt-get.upgrade", "E: dpkg was interrupted\n");
  SetState("apt/list", kListHeader + kOpenssl);
  ClearCalls();
  InputScript in("j\n");
  OutputCapture out;
  const auto err = shell::dispatch("execute system update os");
  EXPECT_EQ(messageOf(err), "apt-get upgrade: exit status 1");
  EXPECT_EQ(out.text(), kUpdateHead + listed({"openssl 3.0.13-1~deb12u1 → amd64"}) + kInstallQuestion + kInstalling);
  EXPECT_EQ(SandboxCalls(), (std::vector<std::string>{kRefreshCall, kListCall, kUpgradeCall}));
}

TEST(ExecuteUpdateOSAsUser, NeedsRootAndRunsNothing) {
  ClearCalls();
  // The function run as the other user reports through its return value: 0 only if the error is
  // the root message and nothing was printed.
  const int code = RunAsUser(kNobody, [] {
    InputScript in("j\n");
    OutputCapture out;
    const auto err = shell::dispatch("execute system update os");
    return messageOf(err) == kNotRoot && out.text().empty() ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(SandboxCalls().empty());
}

// The entry functions are called directly, without the dispatcher, so the root check has to sit in
// each of them and come before the question.
TEST(ExecutePowerAsUser, RebootAndShutdownNeedRoot) {
  ClearCalls();
  EXPECT_EQ(RunAsUser(kNobody, [] {
              InputScript in("j\n");
              OutputCapture out;
              return messageOf(ExecuteReboot({})) == kNotRoot && out.text().empty() ? 0 : 1;
            }),
            0);
  EXPECT_EQ(RunAsUser(kNobody, [] {
              InputScript in("j\n");
              OutputCapture out;
              return messageOf(ExecuteShutdown({})) == kNotRoot && out.text().empty() ? 0 : 1;
            }),
            0);
  EXPECT_TRUE(SandboxCalls().empty());
}

// ---- system update app --------------------------------------------------------------

const std::string kAppView =
    HeaderBytes("App Update (Container)") +
    "  \033[2mApp-Updates werden über die Management GUI verwaltet.\033[0m\n\n"
    "  GUI:  \033[36mhttps://localhost:3000\033[0m  →  Einstellungen → System → Update\n\n"
    "  Oder via API:\n"
    "  \033[2mcurl -X POST http://127.0.0.1:8080/api/v1/system/self-update -H 'Authorization: Bearer "
    "<token>'\033[0m\n\n";

// The version is the first line that is not blank, trimmed and given a "v": from two empty lines,
// "  2.0.0-rc1" and "build 7" comes "v2.0.0-rc1". An empty file and a missing one look the same,
// with just an empty line after the view.
TEST(ExecuteUpdateApp, ShowsWhereToUpdateAndTheInstalledVersion) {
  struct Case {
    std::string name;
    std::optional<std::string> version;  // content of /opt/korvane/.version, absent: no file
    std::string want;
  };
  const Case cases[] = {
      {"version", "1.4.2\n", kAppView + "  \033[36mInstallierte Version:\033[0m v1.4.2\n\n"},
      {"version after blank lines", "\n\n  2.0.0-rc1\nbuild 7\n", kAppView + "  \033[36mInstallierte Version:\033[0m v2.0.0-rc1\n\n"},
      {"empty file", "", kAppView + "\n"},
      {"no file", std::nullopt, kAppView + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts without the file, so the last case does not see the one written before it.
    fs::remove("/opt/korvane/.version");
    if (c.version) PutFile("/opt/korvane/.version", *c.version);
    ClearCalls();
    OutputCapture out;
    EXPECT_EQ(messageOf(shell::dispatch("execute system update app now")), "<none>");
    EXPECT_EQ(out.text(), c.want);
    // The command only points to other ways of updating and must start nothing itself.
    EXPECT_TRUE(SandboxCalls().empty());
  }
}

TEST(ExecuteUpdateApp, NeedsNoRoot) {
  PutFile("/opt/korvane/.version", "3.1.0\n");
  // Static storage lets the lambda use the text without capturing it.
  static const std::string want = kAppView + "  \033[36mInstallierte Version:\033[0m v3.1.0\n\n";
  // The version must appear for this user too, so the file has to be readable without root rights.
  EXPECT_EQ(RunAsUser(kNobody, [] {
              OutputCapture out;
              return messageOf(shell::dispatch("execute system update app")) == "<none>" && out.text() == want ? 0 : 1;
            }),
            0);
}

}  // namespace
}  // namespace korvane::commands
