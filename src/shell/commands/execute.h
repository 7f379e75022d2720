#pragma once
// `execute`: power, updates, HA failover, backup and restore, DNS flush, factory reset.

#include "shell/commands/entry.h"

namespace korvane::commands {

Status ExecuteReboot(const Args& args);        // execute_power.cpp
Status ExecuteShutdown(const Args& args);      // execute_power.cpp
Status ExecuteBackup(const Args& args);        // execute_backup.cpp
Status ExecuteRestore(const Args& args);       // execute_restore.cpp
Status ExecuteFactoryReset(const Args& args);  // execute_reset.cpp
Status ExecuteSupportBundle(const Args& args); // execute_support.cpp

// What `execute flush dns` runs; `execute system update` and `execute ha` route to
// execute_power.h and execute_ha.h.
Status executeFlushDNS(const Args& args);  // execute_reset.cpp

}  // namespace korvane::commands
