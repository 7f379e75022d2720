#pragma once
// Every fixed path of the appliance and the mode each file or directory gets when one
// of our programs creates it. Nothing here is configurable.

#include <sys/types.h>

#include <string_view>

namespace korvane::paths {

// A file or directory we create, with its permission bits before the umask.
struct FixedFile {
  std::string_view path;
  mode_t mode;
};

// Directories.
inline constexpr FixedFile kEtcDir{"/etc/korvane", 0755};
inline constexpr FixedFile kKeepalivedDir{"/etc/keepalived", 0755};
inline constexpr std::string_view kNetplanDir = "/etc/netplan";
inline constexpr FixedFile kBackupDir{"/var/backups/korvane", 0750};
inline constexpr FixedFile kLogDir{"/var/log/korvane", 0750};
inline constexpr FixedFile kStateDir{"/var/lib/korvane", 0755};
// A network change waiting for its confirmation: what it replaced, root's alone.
inline constexpr FixedFile kNetworkChangeDir{"/var/lib/korvane/network-change", 0700};

// Files we write.
inline constexpr FixedFile kRoleFile{"/etc/korvane/ha.conf", 0600};
// Holds the VRRP password in clear text, which keepalived needs; only root reads it.
inline constexpr FixedFile kKeepalivedConf{"/etc/keepalived/keepalived.conf", 0600};
inline constexpr FixedFile kSetupFlag{"/etc/korvane/.setup-complete", 0644};
inline constexpr FixedFile kInitialAdminPassword{"/etc/korvane/.initial-admin-password", 0600};
inline constexpr FixedFile kWizardNetplan{"/etc/netplan/01-korvane.yaml", 0600};
inline constexpr FixedFile kGatewayNetplan{"/etc/netplan/02-korvane-gw.yaml", 0600};
inline constexpr FixedFile kDnsNetplan{"/etc/netplan/03-korvane-dns.yaml", 0600};
inline constexpr FixedFile kHostname{"/etc/hostname", 0644};
inline constexpr FixedFile kHosts{"/etc/hosts", 0644};

// Files written outside our programs, which we read, pack or remove.
inline constexpr std::string_view kOsVersion = "/etc/korvane/os-version";
inline constexpr std::string_view kAppVersion = "/opt/korvane/.version";
inline constexpr std::string_view kAppEnv = "/opt/korvane/.env";
inline constexpr std::string_view kComposeFile = "/opt/korvane/docker-compose.yml";

// Backups: prefix + time stamp + suffix.
inline constexpr std::string_view kBackupPrefix = "/var/backups/korvane/backup-";
inline constexpr std::string_view kBackupSuffix = ".tar.gz";
inline constexpr std::string_view kDbDumpPrefix = "/tmp/korvane-db-";
inline constexpr std::string_view kDbDumpSuffix = ".sql";

// Support bundles: prefix + time stamp + suffix, in the backup store.
inline constexpr std::string_view kSupportPrefix = "/var/backups/korvane/support-";
inline constexpr std::string_view kSupportSuffix = ".tar.gz";

// Shell history: root's lives in the log directory, everyone else's under $HOME.
inline constexpr std::string_view kRootHistory = "/var/log/korvane/.shell_history";
inline constexpr mode_t kRootHistoryMode = 0666;  // the directory (0750) keeps others out
inline constexpr std::string_view kUserHistoryName = "/.korvane_history";
inline constexpr mode_t kUserHistoryMode = 0600;  // a home directory is often open to others

// The package's revert of an unconfirmed network change, run by its timer and at boot.
inline constexpr std::string_view kNetworkRevertProgram = "/usr/lib/korvane/korvane-network-revert";
// The transient timer (and its service) that reverts an unconfirmed network change.
inline constexpr std::string_view kNetworkRevertUnit = "korvane-network-confirm";

// journald's native socket: one datagram per entry.
inline constexpr std::string_view kJournalSocket = "/run/systemd/journal/socket";

// System files we only read.
inline constexpr std::string_view kResolvConf = "/etc/resolv.conf";
inline constexpr std::string_view kPasswd = "/etc/passwd";
inline constexpr std::string_view kRebootRequired = "/var/run/reboot-required";
inline constexpr std::string_view kProcUptime = "/proc/uptime";
inline constexpr std::string_view kProcLoadavg = "/proc/loadavg";
inline constexpr std::string_view kProc = "/proc";
inline constexpr std::string_view kProcNetTcp = "/proc/net/tcp";
inline constexpr std::string_view kProcNetTcp6 = "/proc/net/tcp6";
inline constexpr std::string_view kSysClassNet = "/sys/class/net";
// The kernel's consoles, such as "tty0 ttyS0".
inline constexpr std::string_view kActiveConsoles = "/sys/class/tty/console/active";
inline constexpr std::string_view kDockerVolumes = "/var/lib/docker/volumes/";
inline constexpr std::string_view kTmp = "/tmp";
// The time zone: the link's target below the zone database, else Debian's name file.
inline constexpr std::string_view kLocaltime = "/etc/localtime";
inline constexpr std::string_view kZoneinfoDir = "/usr/share/zoneinfo/";
inline constexpr std::string_view kTimezoneFile = "/etc/timezone";
inline constexpr std::string_view kChronyConf = "/etc/chrony/chrony.conf";

}  // namespace korvane::paths
