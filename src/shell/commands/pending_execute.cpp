// Commands whose implementation has not landed yet; each family's file goes away
// as soon as its commands are built.

#include "shell/commands/execute.h"

namespace korvane::commands {
namespace {

Status notYetAvailable(const char* command) {
  return MakeError(std::string(command) + ": noch nicht verfügbar");
}

}  // namespace

Status ExecuteReboot(const Args&) { return notYetAvailable("execute reboot"); }
Status ExecuteShutdown(const Args&) { return notYetAvailable("execute shutdown"); }
Status ExecuteUpdate(const Args&) { return notYetAvailable("execute update"); }
Status ExecuteHA(const Args&) { return notYetAvailable("execute ha"); }
Status ExecuteBackup(const Args&) { return notYetAvailable("execute backup"); }
Status ExecuteRestore(const Args&) { return notYetAvailable("execute restore"); }
Status ExecuteFlush(const Args&) { return notYetAvailable("execute flush"); }
Status ExecuteFactoryReset(const Args&) { return notYetAvailable("execute factoryreset"); }

}  // namespace korvane::commands
