#pragma once
// `execute`: power, updates, HA failover, backup and restore, DNS flush, factory reset.

#include "shell/commands/entry.h"

namespace korvane::commands {

Status ExecuteReboot(const Args& args);        // execute_power.cpp
Status ExecuteShutdown(const Args& args);      // execute_power.cpp
Status ExecuteUpdate(const Args& args);        // execute_power.cpp
Status ExecuteHA(const Args& args);            // execute_ha.cpp
Status ExecuteBackup(const Args& args);        // execute_backup.cpp
Status ExecuteRestore(const Args& args);       // execute_restore.cpp
Status ExecuteFlush(const Args& args);         // execute_reset.cpp
Status ExecuteFactoryReset(const Args& args);  // execute_reset.cpp

// What `execute flush dns` runs; the entry functions above that route further enter the
// command tree at their own node.
Status executeFlushDNS(const Args& args);  // execute_reset.cpp

}  // namespace korvane::commands
