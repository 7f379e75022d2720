#pragma once
// Pieces of `execute ha failover`.

#include "core/appliance_files.h"
#include "core/error.h"
#include "shell/commands/entry.h"

namespace korvane::commands {

// True when a line of the role file begins with "HA_ROLE=master".
bool roleFileNamesMaster(const RoleFile& role);

Status executeHAFailover(const Args& args);

}  // namespace korvane::commands
