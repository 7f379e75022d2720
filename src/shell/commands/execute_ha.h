#pragma once
// Pieces of `execute ha failover`.

#include <string_view>

#include "core/error.h"
#include "shell/commands/entry.h"

namespace korvane::commands {

// True when a line of the role file begins with "HA_ROLE=master".
bool roleFileNamesMaster(std::string_view content);

Status executeHAFailover(const Args& args);

}  // namespace korvane::commands
