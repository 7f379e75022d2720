#pragma once
// Every setting the wizard collected. Built once by buildConfig and never changed
// afterwards; each background command gets its own copy.

#include <string>

#include "core/secret.h"

namespace korvane::setup {

// The appliance's part in a cluster; the numbers are the HA screen's mode keys.
enum class HAMode { Standalone = 0, Master = 1, Backup = 2 };

// A cluster mode: keepalived and the role file are configured.
constexpr bool isCluster(HAMode mode) { return mode == HAMode::Master || mode == HAMode::Backup; }

struct Config {
  std::string Hostname;
  std::string Interface;  // one of the listed interface names
  bool DHCP = true;
  std::string IPAddress;  // address with prefix length, e.g. 192.168.1.10/24
  std::string Gateway;
  std::string DNS1;
  std::string DNS2;           // may be empty
  std::string AdminPassword;  // exactly as typed
  setup::HAMode HAMode = setup::HAMode::Standalone;
  std::string VIP;            // address with prefix length
  std::string PeerIP;
  std::string HAPassword;  // exactly as typed

  // Every copy (the screens', the background work's) wipes its passwords when it goes.
  ~Config() {
    Wipe(AdminPassword);
    Wipe(HAPassword);
  }
};

}  // namespace korvane::setup
