// Commands whose implementation has not landed yet; each family's file goes away
// as soon as its commands are built.

#include "shell/commands/set.h"

namespace korvane::commands {
namespace {

Status notYetAvailable(const char* command) {
  return MakeError(std::string(command) + ": noch nicht verfügbar");
}

}  // namespace

Status SetHostname(const Args&) { return notYetAvailable("set hostname"); }
Status SetTimezone(const Args&) { return notYetAvailable("set timezone"); }
Status SetNTP(const Args&) { return notYetAvailable("set ntp"); }
Status SetPassword(const Args&) { return notYetAvailable("set password"); }
Status SetNetwork(const Args&) { return notYetAvailable("set network"); }

}  // namespace korvane::commands
