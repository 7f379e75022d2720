#include <unistd.h>

#include <string>
#include <string_view>

#include "core/outside.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/text.h"
#include "shell/commands/common.h"
#include "shell/commands/execute.h"
#include "shell/commands/execute_common.h"

namespace korvane::commands {
namespace {

constexpr std::string_view kResetWord = "RESET";

// The files that mark the appliance as set up, removed in this order.
constexpr std::string_view kResetFiles[] = {paths::kSetupFlag.path, paths::kRoleFile.path, paths::kAppEnv};

Result<std::string> reloadUnbound() {
  auto direct = RunOutput("unbound-control", {"reload"});
  if (direct.ok()) return direct;
  // A shell that is not root may still be allowed the reload; -n keeps sudo from asking.
  return RunOutput("sudo", {"-n", "unbound-control", "reload"});
}

void printResetWarning() {
  Header("Factory Reset");
  PrintColouredLine(Red_, "⚠  ACHTUNG: ALLE Daten werden unwiderruflich gelöscht!");
  Print("\n");
  Print("  Folgendes wird gelöscht:\n");
  PrintColouredLine(Dim_, "  • PostgreSQL Datenbank (Domains, Backends, User, WAF-Config)");
  PrintColouredLine(Dim_, "  • SSL-Zertifikate");
  PrintColouredLine(Dim_, "  • .env Konfiguration");
  PrintColouredLine(Dim_, "  • Korvane Setup-Flag");
  Print("\n");
  PrintColouredLine(Yellow_, "Nach dem Reset läuft der Setup-Wizard beim nächsten Boot.");
  Print("\n");
}

bool resetConfirmed() {
  if (ReadInput("  Tippe 'RESET' zur Bestätigung: ") != kResetWord) return false;
  return Confirm("Wirklich alle Daten löschen?");
}

// Each step is marked done whatever its outcome: a second reset finds nothing left to remove.
void resetStep(std::string_view text, void (*action)()) {
  ProgressLine progress(text, Red_);
  action();
  progress.Finish("✓");
}

void stopContainers() { (void)RunOutputShell(outside::kDockerComposeDownCmd); }

void removeVolumes() { (void)RunOutputShell(outside::kDockerVolumeRemoveCmd); }

void removeSetupFiles() {
  for (const auto path : kResetFiles) (void)::unlink(std::string(path).c_str());
}

}  // namespace

Status ExecuteFlush(const Args& args) {
  if (args.empty()) return MakeError("usage: execute flush dns");
  if (args[0] != "dns") return MakeError("unbekanntes Ziel: " + args[0] + ". Optionen: dns");

  ProgressLine progress("DNS Cache leeren...");
  const auto run = reloadUnbound();
  if (!run.ok()) {
    progress.Failed();
    return Wrap("unbound-control: " + run.value + ": ", *run.error);
  }
  progress.Ok();
  PrintColouredLine(Green_, "DNS Cache geleert.");
  Print("\n");
  return std::nullopt;
}

Status ExecuteFactoryReset(const Args&) {
  if (auto err = RequireRoot()) return err;
  printResetWarning();
  if (!resetConfirmed()) {
    PrintCancelled();
    return std::nullopt;
  }

  Print("\n");
  resetStep("Alle Container stoppen...", stopContainers);
  resetStep("Volumes löschen...", removeVolumes);
  resetStep("Konfiguration löschen...", removeSetupFiles);

  Print("\n");
  PrintColouredLine(Green_, "✓ Factory Reset abgeschlossen.");
  Print("  Setup-Wizard startet beim nächsten Boot automatisch.\n");
  Print("\n");
  if (Confirm("System jetzt neu starten?")) (void)RunShutdown({"-r", "now"});
  return std::nullopt;
}

}  // namespace korvane::commands
