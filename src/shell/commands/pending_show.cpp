// Commands whose implementation has not landed yet; each family's file goes away
// as soon as its commands are built.

#include "shell/commands/show.h"

namespace korvane::commands {
namespace {

Status notYetAvailable(const char* command) {
  return MakeError(std::string(command) + ": noch nicht verfügbar");
}

}  // namespace

Status ShowSystem(const Args&) { return notYetAvailable("show system"); }
Status ShowNetwork(const Args&) { return notYetAvailable("show network"); }
Status ShowHA(const Args&) { return notYetAvailable("show ha"); }
Status ShowService(const Args&) { return notYetAvailable("show service"); }
Status ShowFirewall(const Args&) { return notYetAvailable("show firewall"); }
Status ShowDNS(const Args&) { return notYetAvailable("show dns"); }
Status ShowLog(const Args&) { return notYetAvailable("show log"); }
Status ShowCertificate(const Args&) { return notYetAvailable("show certificate"); }

}  // namespace korvane::commands
