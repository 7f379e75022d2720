#pragma once
// `set`: host settings and network settings.

#include "shell/commands/entry.h"

namespace korvane::commands {

Status SetHostname(const Args& args);  // set_host.cpp
Status SetTimezone(const Args& args);  // set_host.cpp
Status SetNTP(const Args& args);       // set_host.cpp
Status SetPassword(const Args& args);  // set_host.cpp
Status SetNetwork(const Args& args);   // set_network.cpp

}  // namespace korvane::commands
