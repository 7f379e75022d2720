#pragma once
// The apply engine: turns the wizard's Config into the state of the operating system
// in one ordered run and reports one log line per action.

#include <string>
#include <string_view>
#include <vector>

#include "core/appliance_files.h"
#include "core/error.h"
#include "core/netif.h"
#include "setup-wizard/config.h"
#include "setup-wizard/netcheck.h"

namespace korvane::setup {

struct ApplyResult {
  std::vector<std::string> log;  // one screen line each, in order, no line feeds inside
  Status err;                    // set when a step stopped the run
  std::string address = {};      // DHCP: the IPv4 address the interface held at the end; empty otherwise
};

// The whole run: host name, network, connectivity check, password, cluster, setup
// flag, application start. Blocks for as long as the child programs run.
ApplyResult applyConfig(Config cfg);

// The network step's background work: puts the entered network settings into effect
// the way the apply engine does (applyNetwork), waits until they have taken effect
// (waitForNetwork), then tests. Settings that cannot be applied count as
// nothing reachable, with the reason in applyError.
Connectivity applyAndTestNetwork(const Config& cfg);

// The single steps, each an error or none.
Status applyHostname(std::string_view name);
Status applyNetwork(const Config& cfg);
Status applyPassword(std::string_view password);
Status applyHA(const Config& cfg);  // the configuration and role files
// Enables and restarts keepalived; the warning lines for the log, empty when both worked.
std::vector<std::string> startKeepalived();
Status startApplication();

// ---- Pure pieces of the steps ----------------------------------------------------

// "STANDALONE", "MASTER", "BACKUP"; empty for a value outside the enumeration.
std::string_view roleName(HAMode haMode);

// The wizard netplan file for the Config: DHCP or static form.
std::string wizardNetplanFile(const Config& cfg);

struct VirtualAddress {
  std::string address;
  std::string prefix;
};
// "a/b" gives a and b; anything without exactly one "/" is all address, prefix "24".
VirtualAddress splitVIP(std::string_view vip);

// This node's address for keepalived and the role file: the static address when one
// is set and parses, otherwise the first non-loopback address of the first
// non-loopback interface that has one; empty when there is none.
std::string localAddress(const Config& cfg, const std::vector<NetInterface>& system);

// The keepalived template's values for a cluster Config (HAMode Master or Backup).
KeepalivedConfig keepalivedConfigFor(const Config& cfg, std::string_view localIP);

// The log line for the connectivity check's result.
std::string connectivityLogLine(Connectivity result);

// bcrypt, version "2a", cost 10, of the password's exact bytes (at most 72).
Result<std::string> bcryptHash(std::string_view password);

}  // namespace korvane::setup
