#pragma once
// `show`: views of the system, network, cluster, services, firewall, DNS, logs and certificates.

#include "shell/commands/entry.h"

namespace korvane::commands {

Status ShowHA(const Args& args);           // show_cluster.cpp
Status ShowService(const Args& args);      // show_cluster.cpp
Status ShowFirewall(const Args& args);     // show_edge.cpp
Status ShowDNS(const Args& args);          // show_edge.cpp
Status ShowLog(const Args& args);          // show_edge.cpp
Status ShowCertificate(const Args& args);  // show_edge.cpp
// The configuration, an archive's, or what a restore of an archive would change.
Status ShowConfiguration(const Args& args);  // show_configuration.cpp

// The views below `show system` and `show network`, which the command table routes to;
// further words are ignored.
Status showSystemStatus(const Args& args);       // show_system.cpp
Status showSystemVersion(const Args& args);      // show_system.cpp
Status showPerformance(const Args& args);        // show_system.cpp
Status showNetworkInterfaces(const Args& args);  // show_network.cpp
Status showNetworkRoutes(const Args& args);      // show_network.cpp
Status showNetworkARP(const Args& args);         // show_network.cpp

}  // namespace korvane::commands
