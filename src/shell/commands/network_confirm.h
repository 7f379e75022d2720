#pragma once
// A `set network` change from a remote terminal (SSH or any other pseudo-terminal): its
// old state is saved and a timer of the system manager takes it back unless the operator
// keeps it within two minutes. Piped sessions and the appliance's consoles apply as ever.

#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/network_change.h"

namespace korvane::commands {

// Whether `tty` is one of the appliance's own consoles: a VT (/dev/ttyN), /dev/console,
// or a device the kernel names in its console list (`activeConsoles`, "tty0 ttyS0").
bool IsApplianceConsole(std::string_view tty, std::string_view activeConsoles);
// Standard input is a terminal, and not one of those consoles.
bool ChangesNeedConfirmation();

// An error naming the change that waits and its time left; none when none waits.
Status RefuseWhilePending();

// What a change replaces: a netplan file with its new content, or a link's MTU.
struct NetworkEdit {
  netchange::Kind kind = netchange::Kind::Netplan;
  std::string path{};     // netplan
  std::string content{};  // netplan
  std::string iface{};    // mtu
};

// Saves the old state, arms the revert, runs `apply` (the change as the console makes
// it), and asks whether to keep it while the countdown runs.
Status ApplyConfirmed(const NetworkEdit& edit, const std::function<Status()>& apply);

// At the shell's start: a revert that failed since the last session, in red.
void PrintRevertFailure();

}  // namespace korvane::commands
