// korvane-setup: the first-boot setup wizard. Runs as root only.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "core/glyphs.h"
#include "core/secret.h"
#include "core/signals.h"
#include "setup-wizard/wizard.h"
#include "tui/color.h"
#include "tui/program.h"

int main() {
  // The wizard holds the admin and VRRP passwords in memory; no core file may keep them.
  (void)korvane::DisableCoreDumps();
  korvane::ResetChildSignal();
  if (::geteuid() != 0) {
    std::fputs("Korvane Setup Wizard muss als root ausgeführt werden.\n", stderr);
    std::fputs("Starte mit: sudo korvane-setup\n", stderr);
    return 1;
  }
  korvane::tui::SetDefaultProfile(korvane::tui::DetectColorProfile([](const char* name) { return std::getenv(name); }));

  korvane::setup::wizard model = korvane::setup::newWizard();
  korvane::tui::ProgramOptions options;
  options.altScreen = true;
  // The wizard draws on the terminal it opens, so TERM alone decides.
  options.glyphs = korvane::DetectGlyphProfile(std::getenv("TERM"), true);
  const korvane::tui::RunOutcome outcome = korvane::tui::Run(model, options);

  int status = 0;
  if (outcome.signal != 0) {
    // The terminal is back; now end the way the signal asked.
    std::signal(outcome.signal, SIG_DFL);
    std::raise(outcome.signal);
    status = 1;
  } else if (outcome.error) {
    std::fprintf(stderr, "Fehler: %s\n", outcome.error->message.c_str());
    status = 1;
  }
  // Background work is not waited for: end without running destructors under its feet.
  std::fflush(nullptr);
  std::_Exit(status);
}
