// Commands whose implementation has not landed yet; each family's file goes away
// as soon as its commands are built.

#include "shell/commands/diagnose.h"

namespace korvane::commands {
namespace {

Status notYetAvailable(const char* command) {
  return MakeError(std::string(command) + ": noch nicht verfügbar");
}

}  // namespace

Status DiagnosePing(const Args&) { return notYetAvailable("diagnose ping"); }
Status DiagnoseTraceroute(const Args&) { return notYetAvailable("diagnose traceroute"); }
Status DiagnoseNSLookup(const Args&) { return notYetAvailable("diagnose nslookup"); }
Status DiagnosePort(const Args&) { return notYetAvailable("diagnose port"); }
Status DiagnoseTCPDump(const Args&) { return notYetAvailable("diagnose tcpdump"); }
Status DiagnoseTop(const Args&) { return notYetAvailable("diagnose top"); }
Status DiagnoseNetstat(const Args&) { return notYetAvailable("diagnose netstat"); }
Status DiagnoseSpeed(const Args&) { return notYetAvailable("diagnose speed"); }

}  // namespace korvane::commands
