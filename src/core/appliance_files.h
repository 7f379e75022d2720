#pragma once
// The formats of the files both programs leave for each other and for the system:
// cluster role file, keepalived configuration, netplan files, host name and hosts.
// The Format*/Rewrite* functions are pure; the Write*/Read* ones use the fixed paths.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/secret.h"

namespace korvane {

// ---- Cluster role file ---------------------------------------------------------

// Its keys, and the HA_ROLE value the wizard writes for a cluster master.
inline constexpr std::string_view kRoleKey = "HA_ROLE";
inline constexpr std::string_view kLocalIPKey = "HA_LOCAL_IP";
inline constexpr std::string_view kPeerIPsKey = "HA_PEER_IPS";
inline constexpr std::string_view kMasterRole = "master";

// One line of the role file that holds a "=", split at the first one; neither side trimmed.
struct RoleFileLine {
  std::string key;
  std::string value;
  bool operator==(const RoleFileLine&) const = default;
};

// The role file as its readers see it. Each reader applies its own rule to these lines.
struct RoleFile {
  std::vector<RoleFileLine> lines;  // file order; lines without "=" are left out

  // The value of the first line with this key; absent when no line has it.
  std::optional<std::string> First(std::string_view key) const;
  // The value of the last line with this key; empty when no line has it.
  std::string Last(std::string_view key) const;
};

std::string FormatRoleFile(std::string_view roleLower, std::string_view localIP, std::string_view peerIP);
Status WriteRoleFile(std::string_view roleLower, std::string_view localIP, std::string_view peerIP);

// Splits the content at line feeds and keeps every line that holds a "=".
RoleFile ParseRoleFile(std::string_view content);
// The one reader of the role file; absent when it cannot be read.
std::optional<RoleFile> ReadRoleFile();

// ---- keepalived ---------------------------------------------------------------

// VRRP priorities: the wizard's master and backup, and a master after a manual
// failover, below the backup so that the peer keeps the address.
inline constexpr int kMasterPriority = 200;
inline constexpr int kBackupPriority = 100;
inline constexpr int kDemotedPriority = 90;
static_assert(kDemotedPriority < kBackupPriority && kBackupPriority < kMasterPriority);

// keepalived's state word from `systemctl is-active keepalived` (active, inactive,
// failed, ...); a stopped unit makes systemctl fail but still prints its word.
std::string KeepalivedState();
// The one test whether this node runs in a cluster: the state word, trimmed, is "active".
bool KeepalivedActive(std::string_view state);

struct KeepalivedConfig {
  std::string role;  // "MASTER" or "BACKUP"
  std::string interface;
  int priority = 0;  // kMasterPriority or kBackupPriority
  std::string localIP;
  std::string peerIP;
  std::string password;  // exactly as typed, not trimmed
  std::string vipAddress;
  std::string vipPrefix;

  ~KeepalivedConfig() { Wipe(password); }
};

std::string FormatKeepalivedConf(const KeepalivedConfig& config);
// Refuses, before writing, a configuration with a value that is no keepalived word.
Status WriteKeepalivedConf(const KeepalivedConfig& config);

// A value keepalived reads as exactly one word of its line: not empty, no blank, other
// white space or control character, and none of the characters that quote, open or
// close a block, start a comment or escape: " ' { } # ! \.
bool IsKeepalivedWord(std::string_view value);

// The first value of the configuration that is no keepalived word (the local address
// may be empty), named in the error; none when the file can be written.
Status CheckKeepalivedConfig(const KeepalivedConfig& config);

// Trimmed non-empty lines between the line "virtual_ipaddress {" and the next "}".
std::vector<std::string> KeepalivedVirtualAddresses(std::string_view conf);

// A master's configuration turned into a backup's: "state MASTER" -> "state BACKUP",
// "priority 200" -> "priority 90" (kMasterPriority -> kDemotedPriority).
std::string DemoteKeepalivedConf(std::string_view conf);

// ---- netplan ------------------------------------------------------------------

// An interface name as a YAML mapping key: as it is when it consists of letters,
// digits, "_", "." and "-" and does not start with "-" (every usual name), otherwise a
// double-quoted scalar with escapes, so no name can end the key or start another one.
std::string NetplanInterfaceKey(std::string_view iface);

// Text that can only be an address, with or without prefix length: hex digits, ".",
// ":" and "/", not empty. Every value of a netplan file but the interface name is one.
bool IsAddressText(std::string_view value);

// "dns1" or "dns1, dns2" when a second server is given.
std::string NetplanDnsList(std::string_view dns1, std::string_view dns2);

// The setup wizard's file 01 in its two forms; the DHCP form is also the shell's.
std::string NetplanDHCP(std::string_view iface);
std::string NetplanStatic(std::string_view iface, std::string_view address, std::string_view gateway,
                          std::string_view dnsList);
// The shell's drop-ins: file 01 with an address, file 02 with the gateway, file 03 with DNS.
std::string NetplanAddress(std::string_view iface, std::string_view address);
std::string NetplanGateway(std::string_view iface, std::string_view gateway);
std::string NetplanDNS(std::string_view iface, std::string_view dnsList);

// ---- host name ----------------------------------------------------------------

// /etc/hostname: the name and one line feed. The Write* functions of this section
// refuse a name that is no host name (IsHostName, core/hostname.h).
Status WriteHostnameFile(std::string_view name);

// The wizard's rewrite: every line starting with "127.0.1.1" becomes the new entry,
// one is appended when none matched, and an unreadable file is replaced by a minimal one.
std::string RewriteHostsForSetup(const std::optional<std::string>& current, std::string_view name);
Status WriteHostsForSetup(std::string_view name);

// The shell's rewrite: only replaces; a file that cannot be read is left as it is,
// without an error.
std::string RewriteHostsForShell(std::string_view current, std::string_view name);
Status WriteHostsForShell(std::string_view name);

}  // namespace korvane
