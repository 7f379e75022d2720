#pragma once
// Pieces of `execute reboot`, `execute shutdown` and `execute system update`.

#include <string_view>

#include "core/error.h"
#include "shell/commands/entry.h"

namespace korvane::commands {

// True for a listing line of a kernel package (linux-image*, linux-headers*).
bool isKernelPackageLine(std::string_view line);

Status executeUpdateOS(const Args& args);
Status executeUpdateApp(const Args& args);

}  // namespace korvane::commands
