#include "shell/shell.h"

#include "core/paths.h"
#include "shell/commands/common.h"

namespace korvane::shell {
namespace {

using commands::Dim_;
using commands::Print;

// Five lines; the last one carries no line feed because the tagline follows it.
constexpr std::string_view kArt =
    " _  __\n"
    "| |/ /___  _ ____   ____ _ _ __   ___\n"
    "| ' // _ \\| '__\\ \\ / / _` | '_ \\ / _ \\\n"
    "| . \\ (_) | |   \\ V / (_| | | | |  __/\n"
    "|_|\\_\\___/|_|    \\_/ \\__,_|_| |_|\\___|";

}  // namespace

std::string Banner(const std::string& osVersion, const std::string& appVersion) {
  std::string out = "\n\033[34m\033[1m" + std::string(kArt) + "\033[0m" +
                    Dim_("   Reverse Proxy · WAF · Load Balancer") + "\n\n";
  if (!osVersion.empty()) {
    out += "  Korvane OS v" + osVersion;
    if (!appVersion.empty()) out += "  │  App v" + appVersion;
    out += "\n";
  }
  out += Dim_("  Tippe 'help' für verfügbare Befehle. 'exit' zum Beenden.\n") + "\n";
  return out;
}

void Run() {
  Print(Banner(ReadFileFirstLine(paths::kOsVersion), ReadFileFirstLine(paths::kAppVersion)));
  Print(Dim_("\n  Auf Wiedersehen.\n") + "\n");
}

}  // namespace korvane::shell
