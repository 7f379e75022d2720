#pragma once
// `set`: host settings; `set network`'s options are in set_network.h.

#include "shell/commands/entry.h"

namespace korvane::commands {

Status SetHostname(const Args& args);  // set_host.cpp
Status SetTimezone(const Args& args);  // set_host.cpp
Status SetNTP(const Args& args);       // set_host.cpp
Status SetPassword(const Args& args);  // set_host.cpp

}  // namespace korvane::commands
