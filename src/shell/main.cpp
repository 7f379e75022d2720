// korvane: the appliance's management shell.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/secret.h"
#include "core/signals.h"
#include "shell/shell.h"

int main() {
  // `set password` holds the admin password in memory; no core file may keep it.
  (void)korvane::DisableCoreDumps();
  korvane::ResetChildSignal();
  // Appliances that must not offer a shell on the console set KORVANE_SHELL=0.
  const char* gate = std::getenv("KORVANE_SHELL");
  if (gate != nullptr && std::strcmp(gate, "0") == 0) {
    std::fputs("Korvane Shell: Deaktiviert (KORVANE_SHELL=0)\n", stderr);
    return 1;
  }
  korvane::shell::Run();
  return 0;
}
