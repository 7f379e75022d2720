#pragma once
// `diagnose`: network and system checks.

#include "shell/commands/entry.h"

namespace korvane::commands {

Status DiagnosePing(const Args& args);        // diagnose.cpp
Status DiagnoseTraceroute(const Args& args);  // diagnose.cpp
Status DiagnoseNSLookup(const Args& args);    // diagnose.cpp
Status DiagnosePort(const Args& args);        // diagnose_port.cpp
Status DiagnoseTCPDump(const Args& args);     // diagnose.cpp
Status DiagnoseTop(const Args& args);         // diagnose.cpp
Status DiagnoseNetstat(const Args& args);     // diagnose_netstat.cpp
Status DiagnoseSpeed(const Args& args);       // diagnose_speed.cpp

}  // namespace korvane::commands
