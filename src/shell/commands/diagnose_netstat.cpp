// diagnose netstat: the listening ports and the established TCP connections, from ss.

#include "shell/commands/common.h"
#include "shell/commands/diagnose.h"
#include "shell/commands/diagnose_internal.h"

namespace korvane::commands {
namespace {

// Output of a fixed listing line; a failed run leaves its table empty.
std::string listing(std::string_view commandLine) {
  const Result<std::string> run = RunOutputShell(commandLine);
  return run.ok() ? run.value : std::string();
}

}  // namespace

Status DiagnoseNetstat(const Args& args) {
  const std::string filter = args.empty() ? std::string() : args[0];
  Header("Netzwerk-Verbindungen");
  Print(diagnose::renderListeningTable(listing("ss -tlnp 2>/dev/null | tail -n +2"), filter));
  Print(diagnose::renderEstablishedTable(
      listing("ss -tnp state established 2>/dev/null | tail -n +2 | head -20"), filter));
  return std::nullopt;
}

}  // namespace korvane::commands
