#pragma once
// `set network`: the check and the options the command table routes to, and their writers.
// Each writer returns the file system's error unchanged and then runs no netplan.

#include <string_view>

#include "core/error.h"
#include "shell/commands/entry.h"

namespace korvane::commands {

// File 01 (`path`) with the interface's address, then netplan apply.
Status applyNetplanAddress(std::string_view path, std::string_view iface, std::string_view address);
// File 02 with the interface's default route, then netplan apply.
Status applyNetplanGateway(std::string_view iface, std::string_view gateway);
// File 03 with one or two name servers (dns2 may be empty), then netplan apply.
Status applyNetplanDNS(std::string_view iface, std::string_view dns1, std::string_view dns2);
// File 01 (`path`) switched to DHCP, then netplan apply.
Status applyNetplanDHCP(std::string_view path, std::string_view iface);
// `netplan apply`; prints the green success line.
Status runNetplanApply();

// Root rights, then the interface (the first word) must exist.
Status checkSetNetwork(const Args& args);
// The options after the interface; each gets the interface, then the option's values.
Status setAddress(const Args& args);
Status setGateway(const Args& args);
Status setDNS(const Args& args);
Status setDHCP(const Args& args);
Status setMTU(const Args& args);

}  // namespace korvane::commands
