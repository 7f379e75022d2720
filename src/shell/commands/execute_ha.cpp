#include "shell/commands/execute_ha.h"

#include <chrono>
#include <string>
#include <thread>

#include "core/appliance_files.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/text.h"
#include "shell/commands/common.h"
#include "shell/commands/execute.h"
#include "shell/commands/execute_common.h"

namespace korvane::commands {
namespace {

// Lets the peer notice the missing adverts and take the address before we come back.
constexpr auto kHandOverPause = std::chrono::seconds(2);

bool keepalivedActive() { return KeepalivedActive(KeepalivedState()); }

bool isMaster() {
  const auto role = ReadRoleFile();
  return role && roleFileNamesMaster(*role);
}

Status systemctlKeepalived(const std::string& verb) {
  if (auto err = RunOutput("systemctl", {verb, "keepalived"}).error) {
    return Wrap("systemctl " + verb + " keepalived: ", *err);
  }
  return std::nullopt;
}

// The configuration rewritten as a backup's with the lowest priority of the pair.
Status demoteConfiguration() {
  const auto conf = ReadFile(paths::kKeepalivedConf.path);
  if (!conf) {
    return MakeError("Keepalived-Konfiguration nicht lesbar: " + std::string(paths::kKeepalivedConf.path));
  }
  // It holds the VRRP password: 0600 even over an older, looser file.
  if (auto err = WriteFileExact(paths::kKeepalivedConf, DemoteKeepalivedConf(*conf))) {
    return Wrap("Keepalived-Konfiguration: ", *err);
  }
  return std::nullopt;
}

// Stop, pause, demote, start. The start is always tried, so the node stays in the
// cluster: after a stop that failed, after a configuration that could not be demoted,
// and after a hang-up or SIGTERM, which wait until keepalived runs again.
Status handOver() {
  const ScopedHoldTermination holdUntilStarted;
  if (auto stopped = systemctlKeepalived("stop")) {
    (void)systemctlKeepalived("start");
    return stopped;
  }
  std::this_thread::sleep_for(kHandOverPause);
  const Status demoted = demoteConfiguration();
  const Status started = systemctlKeepalived("start");
  return demoted ? demoted : started;
}

void printHandOverDone() {
  Print("\n");
  PrintColouredLine(Ok_, "VIP wurde auf Backup-Node übergeben.");
  PrintColouredLine(Warning_, "Hinweis: Priorität wurde auf " + std::to_string(kDemotedPriority) + " reduziert.");
  PrintColouredLine(Hint_, "Um Master-Status wiederherzustellen: Keepalived-Konfiguration zurücksetzen");
  PrintColouredLine(Hint_, "und 'systemctl restart keepalived' ausführen.");
  Print("\n");
}

}  // namespace

bool roleFileNamesMaster(const RoleFile& role) {
  // Looser than the views' exact test: a master whose role line picked up trailing
  // characters (a CR from an editor) must still be able to hand over its address.
  for (const auto& [key, value] : role.lines) {
    if (key == kRoleKey && value.starts_with(kMasterRole)) return true;
  }
  return false;
}


Status executeHAFailover(const Args&) {
  if (auto err = RequireRoot()) return err;
  Header("Manueller HA Failover");
  if (!keepalivedActive()) return MakeError("Keepalived ist nicht aktiv. Kein HA-Cluster konfiguriert.");
  if (!isMaster()) {
    PrintColouredLine(Warning_, "Dieser Node ist nicht Master. Failover nur vom Master möglich.");
    return std::nullopt;
  }

  PrintColouredLine(Warning_, "⚠  Manueller Failover: VIP wird auf den Backup-Node übergeben.");
  Print("  Keepalived wird kurz gestoppt und als BACKUP neu gestartet.\n");
  Print("\n");
  if (!Confirm("Failover jetzt durchführen?")) return PrintCancelled();

  ProgressLine progress("Übergabe der VIP...");
  if (auto err = handOver()) {
    progress.Failed();
    return err;
  }
  progress.Ok();
  printHandOverDone();
  return std::nullopt;
}

}  // namespace korvane::commands
