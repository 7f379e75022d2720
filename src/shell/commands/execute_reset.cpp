#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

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
  PrintColouredLine(Error_, "⚠  ACHTUNG: ALLE Daten werden unwiderruflich gelöscht!");
  Print("\n");
  Print("  Folgendes wird gelöscht:\n");
  PrintColouredLine(Hint_, "  • PostgreSQL Datenbank (Domains, Backends, User, WAF-Config)");
  PrintColouredLine(Hint_, "  • SSL-Zertifikate");
  PrintColouredLine(Hint_, "  • .env Konfiguration");
  PrintColouredLine(Hint_, "  • Korvane Setup-Flag");
  Print("\n");
  PrintColouredLine(Warning_, "Nach dem Reset läuft der Setup-Wizard beim nächsten Boot.");
  Print("\n");
}

bool resetConfirmed() {
  if (ReadInput("  Tippe 'RESET' zur Bestätigung: ") != kResetWord) return false;
  return Confirm("Wirklich alle Daten löschen?");
}

// A step's failures, one text each; empty when it did all it had to.
using StepErrors = std::vector<std::string>;

// "  <name>... ✓" when the step succeeded, else a red "✗" with what went wrong.
bool resetStep(std::string_view name, StepErrors (*action)()) {
  ProgressLine progress(std::string(name) + "...", Error_);
  const StepErrors errors = action();
  if (errors.empty()) {
    progress.Finish("✓");
    return true;
  }
  progress.Finish(Error_("✗ (" + Join(errors, "; ") + ")"));
  return false;
}

std::string oneLine(std::string_view text) {
  std::string line(TrimSpaceView(text));
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

StepErrors stopContainers() {
  const auto run = RunOutput(outside::kDocker, outside::kDockerComposeDownArgs);
  if (run.ok()) return {};
  return {oneLine(run.error->message)};
}

// The application's volumes; none left is no error.
StepErrors removeVolumes() {
  const auto list = RunOutput(outside::kDocker, outside::kDockerVolumeListArgs);
  if (!list.ok()) return {oneLine(list.error->message)};
  std::vector<std::string> names;
  for (const auto& name : Split(list.value, '\n')) {
    // Engine volume names start with a letter or digit, so none can pass for an option.
    if (name.find(outside::kVolumeMarker) != std::string::npos && !name.starts_with('-')) names.push_back(name);
  }
  if (names.empty()) return {};
  const auto removal = RunOutput(outside::kDocker, outside::DockerVolumeRemoveArgs(names));
  if (removal.ok()) return {};
  return {oneLine(removal.error->message)};
}

// A file that is already gone counts as removed.
StepErrors removeSetupFiles() {
  StepErrors errors;
  for (const auto path : kResetFiles) {
    const std::string p(path);
    if (::unlink(p.c_str()) != 0 && errno != ENOENT) errors.push_back("unlink " + p + ": " + std::strerror(errno));
  }
  return errors;
}

struct ResetStep {
  std::string_view name;
  StepErrors (*action)();
};
constexpr ResetStep kResetSteps[] = {
    {"Alle Container stoppen", stopContainers},
    {"Volumes löschen", removeVolumes},
    {"Konfiguration löschen", removeSetupFiles},
};

}  // namespace


Status executeFlushDNS(const Args&) {
  ProgressLine progress("DNS Cache leeren...");
  const auto run = reloadUnbound();
  if (!run.ok()) {
    progress.Failed();
    return Wrap("unbound-control: " + run.value + ": ", *run.error);
  }
  progress.Ok();
  PrintColouredLine(Ok_, "DNS Cache geleert.");
  Print("\n");
  return std::nullopt;
}

Status ExecuteFactoryReset(const Args&) {
  if (auto err = RequireRoot()) return err;
  printResetWarning();
  if (!resetConfirmed()) return PrintCancelled();

  Print("\n");
  std::vector<std::string> failed;
  for (const auto& step : kResetSteps) {
    if (!resetStep(step.name, step.action)) failed.emplace_back(step.name);
  }
  Print("\n");
  // The appliance is in between; a reboot now would start the wizard over leftovers.
  if (!failed.empty()) return MakeError("Factory Reset nicht abgeschlossen: " + Join(failed, ", ") + " fehlgeschlagen");

  PrintColouredLine(Ok_, "✓ Factory Reset abgeschlossen.");
  Print("  Setup-Wizard startet beim nächsten Boot automatisch.\n");
  Print("\n");
  if (Confirm("System jetzt neu starten?")) (void)RunShutdown({"-r", "now"});
  return std::nullopt;
}

}  // namespace korvane::commands
