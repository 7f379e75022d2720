/*
 * Carries out the power and update commands. Reboot and shutdown each hand a PowerAction to one
 * shared routine, which warns, asks and then calls `shutdown`. The OS update goes through stages,
 * and the first four can end it early: refresh the package lists, show what is upgradable, ask,
 * install, then offer a reboot if the marker file exists. The listing must follow the refresh,
 * since apt lists from what the refresh fetched. The app update changes nothing and only prints
 * where to start one.
 */
#include "shell/commands/execute_power.h"

#include <string>
#include <vector>

#include "core/files.h"
#include "core/outside.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/text.h"
#include "shell/commands/common.h"
#include "shell/commands/execute.h"
#include "shell/commands/execute_common.h"

namespace korvane::commands {
namespace {

// Fixed command lines of the OS update; none carries operator input.
constexpr std::string_view kRefreshLine = "apt-get update -qq 2>&1 | tail -3";
// The heading is dropped and the package name, cut at the slash, comes first, which the prefix
// test in isKernelPackageLine relies on. At most 20 lines get through head.
constexpr std::string_view kListingLine =
    "apt list --upgradable 2>/dev/null | grep -v '^Listing' | awk -F'[/ ]' '{print $1, $3, \"→\", $4}' | head -20";
// -y answers apt's own question, as the operator has already agreed by then, and the
// noninteractive frontend keeps debconf from asking while packages are set up.
constexpr std::string_view kInstallLine = "DEBIAN_FRONTEND=noninteractive apt-get upgrade -y";

constexpr std::string_view kRebootMessage = "Korvane OS Kernel-Update";

// What one power command says and does; reboot and shutdown differ only in these.
struct PowerAction {
  std::string_view warning;
  std::string_view detail;  // empty: no second line
  std::string_view question;
  std::string_view announcement;
  std::vector<std::string> shutdownArgs;
};

// Root is checked before any warning is shown, and only a yes gets as far as `shutdown`, whose
// failure becomes the command's result.
Status runPowerAction(const PowerAction& action) {
  if (auto err = RequireRoot()) return err;
  Print("\n");
  PrintColouredLine(Warning_, action.warning);
  if (!action.detail.empty()) Print(std::string(action.detail) + "\n");
  if (!Confirm(action.question)) return PrintCancelled();
  PrintColouredLine(Ok_, action.announcement);
  return RunShutdown(action.shutdownArgs);
}

// The refresh line under pipefail, so that apt's own failure counts and not only tail's.
Result<std::string> refreshPackageLists() { return RunOutput("bash", {"-o", "pipefail", "-c", std::string(kRefreshLine)}); }

// apt's last lines, dim, the first one indented inside the dim wrap.
void printRefreshOutput(std::string_view output) {
  if (!output.empty()) Print(Hint_("  " + Printable(output)) + "\n");
}

// Prints the listing and tells whether a kernel package is in it.
bool printUpgradable(std::string_view listing) {
  Print("\n");
  PrintColouredLine(Bold_, "Verfügbare Updates:");
  Print("\n");
  bool kernel = false;
  for (const auto& line : Split(listing, '\n')) {
    if (line.empty()) continue;
    Print("  " + PrintableField(line) + "\n");
    // Once true it stays true. The test takes the raw line, since the printed one is indented and
    // would not match the prefixes.
    kernel = kernel || isKernelPackageLine(line);
  }
  Print("\n");
  return kernel;
}

// The result of `shutdown` is dropped here: the packages are installed by now, so the update still
// counts as done. With "+1" the reboot comes a minute later, not at once as in ExecuteReboot.
void offerRebootAfterUpdate() {
  if (!FileExists(paths::kRebootRequired)) return;
  Print("\n");
  PrintColouredLine(Warning_, "⚠  Neustart empfohlen (Kernel oder kritische Pakete aktualisiert).");
  if (Confirm("System jetzt neu starten?")) {
    Print("  Neustart wird eingeleitet...\n");
    (void)RunShutdown({"-r", "+1", std::string(kRebootMessage)});
  } else {
    PrintColouredLine(Hint_, "Neustart ausstehend. Führe 'execute reboot' aus wenn bereit.");
  }
}

}  // namespace

// "linux-image-amd64 ..." gives true, "linux-libc-dev ..." gives false.
bool isKernelPackageLine(std::string_view line) {
  return line.starts_with("linux-image") || line.starts_with("linux-headers");
}

Status ExecuteReboot(const Args&) {
  return runPowerAction({"⚠  Das System wird jetzt neu gestartet.", "  Alle Verbindungen werden getrennt.",
                         "System jetzt neu starten?", "Neustart wird eingeleitet...", {"-r", "now"}});
}

Status ExecuteShutdown(const Args&) {
  return runPowerAction({"⚠  Das System wird jetzt heruntergefahren.", "", "System jetzt herunterfahren?",
                         "Herunterfahren wird eingeleitet...", {"-h", "now"}});
}


Status executeUpdateOS(const Args&) {
  if (auto err = RequireRoot()) return err;
  Header("OS Update (APT)");

  ProgressLine refresh("Prüfe auf Updates...");
  const auto refreshed = refreshPackageLists();
  if (!refreshed.ok()) {
    refresh.Failed();
    // A failed run can still carry text: the refresh line sends stderr into the pipe, so apt's
    // complaint is shown ahead of the returned error.
    printRefreshOutput(refreshed.value);
    return Wrap("apt-get update: ", *refreshed.error);
  }
  refresh.Ok();
  printRefreshOutput(refreshed.value);

  const auto listing = RunOutputShell(kListingLine);
  if (!listing.ok() || TrimSpaceView(listing.value).empty()) {
    Print("\n");
    PrintColouredLine(Ok_, "✓ System ist aktuell. Keine Updates verfügbar.");
    Print("\n");
    return std::nullopt;
  }
  if (printUpgradable(listing.value)) {
    PrintColouredLine(Warning_, "⚠  Kernel-Update enthalten — Neustart erforderlich nach Installation.");
    Print("\n");
  }

  if (!Confirm("Updates jetzt installieren?")) return PrintCancelled();
  Print("\n");
  PrintColouredLine(Label_, "Installiere Updates...");
  if (auto err = RunInteractiveShell(kInstallLine)) return Wrap("apt-get upgrade: ", *err);
  Print("\n");
  PrintColouredLine(Ok_, "✓ Updates erfolgreich installiert.");

  offerRebootAfterUpdate();
  Print("\n");
  return std::nullopt;
}

Status executeUpdateApp(const Args&) {
  Header("App Update (Container)");
  PrintColouredLine(Hint_, "App-Updates werden über die Management GUI verwaltet.");
  Print("\n");
  const std::string gui = "https://localhost:" + std::to_string(outside::kGuiPort);
  Print("  GUI:  " + Value_(gui) + "  →  Einstellungen → System → Update\n");
  Print("\n");
  Print("  Oder via API:\n");
  PrintColouredLine(Hint_, "curl -X POST " + outside::ApiUrl(outside::kApiSelfUpdate) +
                              " -H 'Authorization: Bearer <token>'");
  Print("\n");
  const std::string version = ReadFileFirstLine(paths::kAppVersion);
  // Without a version the row is left out, so that no bare "v" is printed.
  if (!version.empty()) Row("Installierte Version", "v" + PrintableField(version));
  Print("\n");
  return std::nullopt;
}

}  // namespace korvane::commands
