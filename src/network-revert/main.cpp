// korvane-network-revert: takes back a network change that nobody confirmed. Its timer
// runs it with "timer" when the wait is over, the boot unit with "boot" before the
// network starts. Nothing pending: it does nothing.

#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "core/network_change.h"
#include "core/signals.h"

namespace {

using korvane::netchange::Reason;

int revert(std::string_view mode) {
  auto lock = korvane::netchange::StateLock::Acquire();
  if (!lock.ok()) {
    std::fprintf(stderr, "korvane-network-revert: %s\n", lock.error->message.c_str());
    return 1;
  }
  Reason reason = Reason::Boot;
  if (mode == "timer") {
    const auto change = lock.value.pending();
    reason = change && korvane::netchange::SessionRuns(*change) ? Reason::TimedOut : Reason::SessionLost;
  }
  const auto outcome = lock.value.revert(reason);
  if (outcome.error) {
    std::fprintf(stderr, "korvane-network-revert: %s\n", outcome.error->message.c_str());
    return 1;
  }
  if (outcome.reverted) std::printf("Netzwerk-Änderung zurückgenommen\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  korvane::ResetChildSignal();
  const std::string_view mode = argc == 2 ? argv[1] : "";
  if (mode != "timer" && mode != "boot") {
    std::fprintf(stderr, "usage: korvane-network-revert timer|boot\n");
    return 2;
  }
  if (::geteuid() != 0) {
    std::fprintf(stderr, "korvane-network-revert: nur für root\n");
    return 1;
  }
  // A stop of the unit in the middle must not leave the files half put back.
  const korvane::ScopedSignalMask held(korvane::ScopedSignalMask::kBlock, korvane::kTerminationSignals);
  return revert(mode);
}
