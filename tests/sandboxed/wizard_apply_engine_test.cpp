// The apply engine run for real inside the appliance sandbox: files and modes byte
// for byte, the stand-ins' call log, the log lines, and every way a run can stop.

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "support/checks.h"
#include "core/appliance_files.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/text.h"
#include "support/journal_listener.h"
#include "support/sandbox.h"
#include "setup-wizard/apply.h"

namespace korvane::setup {
namespace {

using korvane::testing::modeOf;

namespace fs = std::filesystem;
using korvane::testing::RestoreSandboxUplink;
using korvane::testing::SandboxCalls;
using korvane::testing::SandboxState;
using korvane::testing::SetState;

constexpr std::string_view kBaselineHosts =
    "127.0.0.1\tlocalhost\n127.0.1.1\tkorvane-sandbox\n\n# IPv6\n::1\tlocalhost ip6-localhost ip6-loopback\n";
// A second YAML file for the same interface. Left active, it would bring DHCP back beside a static
// configuration, so a run is expected to rename it.
constexpr std::string_view kCloudInitNetplan =
    "network:\n  version: 2\n  ethernets:\n    eth0:\n      dhcp4: true\n";
constexpr std::string_view kAdminPassword = "Sehr-geheim-2024!";
constexpr std::string_view kVrrpPassword = "vrrp-pw1";

// The fallback is used only when the variable is unset; one that is set but empty is returned as
// it is.
std::string env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value == nullptr ? fallback : value;
}

// The connectivity line this sandbox's network must give.
std::string expectedConnectivityLine() {
  // The sandbox can be started with different networks, and the log has to match the one in use.
  // Values other than the two tested here count as a full network.
  const std::string network = env("KORVANE_SANDBOX_NETWORK", "full");
  if (network == "no-gateway") return "  ⚠ Gateway nicht erreichbar — Netzwerk prüfen nach Setup";
  if (network == "no-internet") return "  ✓ Gateway erreichbar (kein Internet — ggf. Proxy nötig)";
  return "  ✓ Gateway erreichbar, Internet verfügbar";
}

struct timespec mtimeOf(std::string_view path) {
  // The struct is zeroed, so a path that cannot be read comes out as time 0.
  struct stat st {};
  ::stat(std::string(path).c_str(), &st);
  return st.st_mtim;
}

bool notAfter(const struct timespec& a, const struct timespec& b) {
  // Seconds decide first and nanoseconds only on a tie: 5 s 900 ns is before 6 s 100 ns. Equal
  // times pass, because two quick writes can carry the same time stamp.
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec);
}

std::string unameHost() {
  // gethostname need not end a truncated name with a zero byte. The zeroed buffer and the size
  // less one make sure that there is one.
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

// Static settings that match the sandbox's own eth0, so the network stays as it is.
Config sandboxStatic() {
  Config cfg;
  cfg.Hostname = "web-01";
  // Interface, address and gateway come from the environment first, so that the static
  // configuration fits whichever network the sandbox was given. The fallbacks are its usual
  // values.
  cfg.Interface = env("KORVANE_SANDBOX_INTERFACE", "eth0");
  cfg.DHCP = false;
  cfg.IPAddress = env("KORVANE_SANDBOX_ADDRESS", "10.99.0.2/24");
  cfg.Gateway = env("KORVANE_SANDBOX_GATEWAY", "10.99.0.1");
  cfg.DNS1 = "1.1.1.1";
  cfg.DNS2 = "9.9.9.9";
  cfg.AdminPassword = std::string(kAdminPassword);
  cfg.HAMode = HAMode::Standalone;
  cfg.VIP = "10.99.0.100/24";  // filled in but ignored in standalone mode
  cfg.PeerIP = "10.99.0.3";
  cfg.HAPassword = std::string(kVrrpPassword);
  return cfg;
}

Config sandboxCluster(HAMode mode, bool dhcp) {
  // Starts from the static settings, whose VIP, peer and VRRP password now take effect. The
  // address stays filled in with DHCP too, so a test can see whether it is wrongly used.
  Config cfg = sandboxStatic();
  cfg.Hostname = mode == HAMode::Master ? "waf-master" : "waf-backup";
  cfg.DHCP = dhcp;
  cfg.HAMode = mode;
  return cfg;
}

// Tests change single lines by index, so the positions matter: 5 is the connectivity line, 8 the
// HA line and 12 the result of starting the services. A line added here moves those after it.
std::vector<std::string> standaloneLog(const std::string& hostname) {
  return {"Setze Hostname: " + hostname,
          "  ✓ Hostname gesetzt",
          "Konfiguriere Netzwerk...",
          "  ✓ Netzwerk konfiguriert",
          "Teste Netzwerkverbindung...",
          expectedConnectivityLine(),
          "Setze Admin-Passwort...",
          "  ✓ Admin-Passwort gesetzt",
          "HA-Modus: Standalone (kein Cluster)",
          "Markiere Setup als abgeschlossen...",
          "  ✓ Setup-Flag gesetzt",
          "Starte Korvane Dienste...",
          "  ✓ Korvane Dienste gestartet",
          "  ✓ Setup abgeschlossen"};
}

std::vector<std::string> clusterLog(const std::string& hostname) {
  auto log = standaloneLog(hostname);
  log[8] = "Konfiguriere HA-Cluster...";
  log.insert(log.begin() + 9, "  ✓ HA-Cluster konfiguriert");
  return log;
}

// The log of a run that stopped early. n must not exceed the log's length, or resize would add
// empty lines. For the standalone log, 3 ends with the network step's heading, 7 with the
// password's and 10 with the flag's.
std::vector<std::string> firstLines(std::vector<std::string> log, std::size_t n) {
  log.resize(n);
  return log;
}

// python3-bcrypt, an implementation independent of libxcrypt; the password travels in a file.
std::string pythonBcryptCheck(std::string_view password, const std::string& hashPath) {
  static constexpr std::string_view kScript =
      "import bcrypt, sys\n"
      "pw = open(sys.argv[1], 'rb').read()\n"
      "h = open(sys.argv[2], 'rb').read()\n"
      "print('match' if bcrypt.checkpw(pw, h) else 'mismatch')\n";
  const std::string pwPath = "/tmp/wizard-apply-check-" + std::to_string(::getpid());
  // A problem is returned as text. The callers compare the result with match or mismatch, so any
  // other text fails their check and shows up in its message.
  if (WriteFile(pwPath, password, 0600)) return "cannot write the password file";
  // Standard error is captured as well, so a Python traceback, for example for a malformed hash,
  // also ends up in the returned text.
  const auto run = RunCombined("/usr/bin/python3", {"-c", std::string(kScript), pwPath, hashPath});
  fs::remove(pwPath);
  return run.value;
}

class ApplyEngine : public ::testing::Test {
 protected:
  // It has to work from whatever the previous run left behind, so it deletes and rebuilds instead
  // of assuming a fresh system.
  void SetUp() override {
    ::umask(022);
    const std::string state = SandboxState();
    // This has to come before the deletions: with an empty state path, the loop below would remove
    // directories directly under the root.
    ASSERT_FALSE(state.empty());
    // WriteFile returns an error when it fails, so ASSERT_FALSE demands success here and in the
    // calls below.
    ASSERT_FALSE(WriteFile(state + "/calls.log", "", 0644));
    for (const auto& dir : {"fail", "units", "enabled", "netplan"}) {
      fs::remove_all(state + "/" + dir);
      fs::create_directories(state + "/" + dir);
    }
    // The two directories are not created again, so a run has to make them itself. Tests also use
    // their absence to show that a step was never reached.
    fs::remove_all(paths::kEtcDir.path);
    fs::remove_all(paths::kKeepalivedDir.path);
    fs::remove_all(paths::kNetplanDir);
    fs::create_directories(paths::kNetplanDir);
    ASSERT_FALSE(WriteFile(std::string(paths::kNetplanDir) + "/50-cloud-init.yaml", kCloudInitNetplan, 0600));
    ASSERT_FALSE(WriteFile(paths::kHosts, kBaselineHosts));
    ASSERT_FALSE(WriteFile(paths::kHostname, "korvane-sandbox\n"));
    // 15 is the length of korvane-sandbox; sethostname takes a length and needs no closing zero
    // byte.
    ASSERT_EQ(::sethostname("korvane-sandbox", 15), 0);
  }

  void TearDown() override {
    // A keepalived started by a cluster run must not outlive its test.
    (void)RunCombined("systemctl", {"stop", "keepalived"});
    // Unmounting comes before the deletion below, since a mount point cannot be removed.
    // MNT_DETACH also works while something still uses the mount. The list is cleared because
    // gtest calls TearDown once more after a test that has called it itself.
    for (const auto& mount : mounts_) ::umount2(mount.c_str(), MNT_DETACH);
    mounts_.clear();
    fs::remove_all(paths::kKeepalivedDir.path);
    fs::remove_all(SandboxState() + "/netplan");
    RestoreSandboxUplink();
  }


 public:
  // The file's name selects the program, or the program and its subcommand, as in
  // systemctl.enable; its content is what the failing call prints. The method is public because
  // the case lambdas reach it through an ApplyEngine reference, which protected access from a
  // derived test class does not allow.
  void failWith(const std::string& name, std::string_view output) {
    ASSERT_FALSE(WriteFile(SandboxState() + "/fail/" + name, output, 0644));
  }

  void mountReadOnly(const std::string& dir) {
    fs::create_directories(dir);
    // The tests run as root, whom permission bits do not stop from writing. A read-only file
    // system does stop root, with its own error text.
    ASSERT_EQ(::mount("wizard-apply-ro", dir.c_str(), "tmpfs", MS_RDONLY, nullptr), 0) << std::strerror(errno);
    mounts_.push_back(dir);
  }


 protected:
  std::vector<std::string> netplanFiles() {
    std::vector<std::string> names;
    // A directory is listed in no particular order; sorting makes the result comparable with a
    // fixed list.
    for (const auto& entry : fs::directory_iterator(paths::kNetplanDir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Directories mounted during the test, kept so that TearDown can undo them even after a failed
  // assertion.
  std::vector<std::string> mounts_;
};

TEST_F(ApplyEngine, StandaloneStaticRunWritesEveryFileAndStartsTheApplication) {
  const ApplyResult result = applyConfig(sandboxStatic());

  ASSERT_FALSE(result.err) << result.err->message;
  EXPECT_EQ(result.log, standaloneLog("web-01"));
  EXPECT_EQ(result.log.size(), 14u);
  EXPECT_EQ(result.address, "");  // the static address is the Config's own

  // Host name: the kernel's, /etc/hostname and the hosts entry.
  EXPECT_EQ(unameHost(), "web-01");
  // ReadFile gives an optional, so a missing file compares unequal to the expected text instead of
  // passing as empty.
  EXPECT_EQ(ReadFile(paths::kHostname.path), "web-01\n");
  EXPECT_EQ(ReadFile(paths::kHosts.path),
            "127.0.0.1\tlocalhost\n127.0.1.1\tweb-01\n\n# IPv6\n::1\tlocalhost ip6-localhost ip6-loopback\n");

  // Network: only our file is left as YAML, 0600, and netplan's generator understood it.
  EXPECT_EQ(netplanFiles(), (std::vector<std::string>{"01-korvane.yaml", "50-cloud-init.yaml.bak"}));
  // The old file is renamed with its content intact, and the .bak ending takes it out of netplan's
  // sight.
  EXPECT_EQ(ReadFile("/etc/netplan/50-cloud-init.yaml.bak"), kCloudInitNetplan);
  EXPECT_EQ(ReadFile(paths::kWizardNetplan.path),
            "network:\n  version: 2\n  ethernets:\n    eth0:\n"
            "      addresses:\n        - 10.99.0.2/24\n"
            "      routes:\n        - to: default\n          via: 10.99.0.1\n"
            "      nameservers:\n        addresses: [1.1.1.1, 9.9.9.9]\n"
            "      dhcp4: false\n      dhcp6: false\n");
  EXPECT_EQ(modeOf("/etc/netplan/01-korvane.yaml"), 0600);
  const std::string networkd = ReadFile("/run/systemd/network/10-netplan-eth0.network").value_or("");
  for (const std::string want : {"Address=10.99.0.2/24", "Gateway=10.99.0.1", "DNS=1.1.1.1", "DNS=9.9.9.9"}) {
    EXPECT_NE(networkd.find(want + "\n"), std::string::npos) << want << " in " << networkd;
  }

  // Password: a 60-byte "2a" hash of cost 10, no line feed, readable by root only.
  const auto hash = ReadFile(paths::kInitialAdminPassword.path);
  ASSERT_TRUE(hash);
  EXPECT_EQ(hash->size(), 60u);
  EXPECT_TRUE(hash->starts_with("$2a$10$")) << *hash;
  EXPECT_EQ(modeOf("/etc/korvane/.initial-admin-password"), 0600);
  EXPECT_EQ(modeOf("/etc/korvane"), 0755);
  EXPECT_EQ(pythonBcryptCheck(kAdminPassword, std::string(paths::kInitialAdminPassword.path)), "match");

  // Flag: empty, 0644; no cluster files in standalone mode.
  EXPECT_EQ(ReadFile(paths::kSetupFlag.path), "");
  EXPECT_EQ(modeOf("/etc/korvane/.setup-complete"), 0644);
  EXPECT_FALSE(fs::exists(paths::kKeepalivedDir.path));
  EXPECT_FALSE(fs::exists(paths::kRoleFile.path));

  // The flag comes after every other file.
  for (const auto path : {paths::kHostname.path, paths::kHosts.path, paths::kWizardNetplan.path,
                          paths::kInitialAdminPassword.path}) {
    // Earlier or equal time stamps show that the flag was written last. A run that breaks off in
    // between therefore leaves no flag and is not taken for a finished setup.
    EXPECT_TRUE(notAfter(mtimeOf(path), mtimeOf(paths::kSetupFlag.path))) << path;
  }

  // The whole list is compared, which also proves that no keepalived call was made. The unit is
  // enabled before it is started.
  EXPECT_EQ(SandboxCalls(), (std::vector<std::string>{"hostnamectl set-hostname web-01", "netplan apply",
                                                      "systemctl enable korvane-app.service",
                                                      "systemctl start korvane-app.service"}));
  EXPECT_EQ(ReadFileFirstLine(SandboxState() + "/enabled/korvane-app"), "enabled");
  EXPECT_EQ(ReadFileFirstLine(SandboxState() + "/units/korvane-app"), "active");
}

// netplan/settle: the backend sets the link up only after apply has returned.
TEST_F(ApplyEngine, ConnectivityWaitsForTheAppliedNetworkAndAnUnsettledOneOnlyWarns) {
  struct Case {
    std::string name;
    std::string settle;
    std::string connectivity;
  };
  const Case cases[] = {
      {"the address comes back after two seconds", "2\n", expectedConnectivityLine()},
      {"the address never comes back", "never\n", "  ⚠ Gateway nicht erreichbar — Netzwerk prüfen nach Setup"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first pass repeats what gtest has just done; the later one needs it, because the
    // previous run changed the host name and wrote the flag.
    TearDown();
    SetUp();
    // This has to follow SetUp, which empties the netplan state directory.
    SetState("netplan/settle", c.settle);
    const ApplyResult result = applyConfig(sandboxStatic());
    ASSERT_FALSE(result.err) << result.err->message;
    auto want = standaloneLog("web-01");
    // Only the connectivity line may differ. An address that never returns leads to a warning, and
    // the flag is still written.
    want[5] = c.connectivity;
    EXPECT_EQ(result.log, want);
    EXPECT_EQ(ReadFile(paths::kSetupFlag.path), "");
  }
}

TEST_F(ApplyEngine, ClusterMasterWithDhcpTakesTheAddressOfTheInterfaceWalk) {
  const ApplyResult result = applyConfig(sandboxCluster(HAMode::Master, true));

  ASSERT_FALSE(result.err) << result.err->message;
  EXPECT_EQ(result.log, clusterLog("waf-master"));
  EXPECT_EQ(result.log.size(), 15u);

  // The Config also carries an address, a gateway and name servers, and none of them may appear
  // when DHCP is on.
  EXPECT_EQ(ReadFile(paths::kWizardNetplan.path),
            "network:\n  version: 2\n  ethernets:\n    eth0:\n      dhcp4: true\n      dhcp6: false\n");
  // The local address stands without its prefix length, the virtual one keeps /24. The peer comes
  // from the Config, the router name and the priority of 200 from the master role.
  EXPECT_EQ(ReadFile(paths::kKeepalivedConf.path),
            "global_defs {\n"
            "    router_id KORVANE_MASTER\n"
            "    script_user root\n"
            "    enable_script_security\n"
            "}\n"
            "\n"
            "vrrp_instance VI_1 {\n"
            "    state MASTER\n"
            "    interface eth0\n"
            "    virtual_router_id 51\n"
            "    priority 200\n"
            "    advert_int 1\n"
            "    nopreempt\n"
            "\n"
            "    unicast_src_ip 10.99.0.2\n"
            "    unicast_peer {\n"
            "        10.99.0.3\n"
            "    }\n"
            "\n"
            "    authentication {\n"
            "        auth_type PASS\n"
            "        auth_pass vrrp-pw1\n"
            "    }\n"
            "\n"
            "    virtual_ipaddress {\n"
            "        10.99.0.100/24\n"
            "    }\n"
            "}\n");
  EXPECT_EQ(modeOf(std::string(paths::kKeepalivedConf.path)), static_cast<mode_t>(paths::kKeepalivedConf.mode));
  EXPECT_EQ(modeOf("/etc/keepalived"), 0755);
  EXPECT_EQ(ReadFile(paths::kRoleFile.path), "HA_ROLE=master\nHA_LOCAL_IP=10.99.0.2\nHA_PEER_IPS=10.99.0.3\n");
  EXPECT_EQ(modeOf("/etc/korvane/ha.conf"), 0600);
  EXPECT_EQ(pythonBcryptCheck(kAdminPassword, std::string(paths::kInitialAdminPassword.path)), "match");

  // keepalived's own check finds only what it always says about nopreempt on a master.
  const auto check = RunCombined("/usr/sbin/keepalived", {"-t", "-f", std::string(paths::kKeepalivedConf.path)});
  // The text must match as a whole, so a further complaint about the generated file fails the
  // test.
  EXPECT_EQ(check.value, "(VI_1) Warning - nopreempt will not work with initial state MASTER - clearing");

  for (const auto path : {paths::kHostname.path, paths::kHosts.path, paths::kWizardNetplan.path,
                          paths::kInitialAdminPassword.path, paths::kKeepalivedConf.path, paths::kRoleFile.path}) {
    EXPECT_TRUE(notAfter(mtimeOf(path), mtimeOf(paths::kSetupFlag.path))) << path;
  }
  EXPECT_TRUE(notAfter(mtimeOf(paths::kKeepalivedConf.path), mtimeOf(paths::kRoleFile.path)));

  // keepalived is restarted rather than started, so that one already running takes up the new
  // file. Its two calls come after the network and before the application.
  EXPECT_EQ(SandboxCalls(),
            (std::vector<std::string>{"hostnamectl set-hostname waf-master", "netplan apply",
                                      "systemctl enable keepalived", "systemctl restart keepalived",
                                      "systemctl enable korvane-app.service", "systemctl start korvane-app.service"}));
}

TEST_F(ApplyEngine, ClusterBackupWithStaticAddressPassesKeepalivedsCheckAndStartsIt) {
  Config cfg = sandboxCluster(HAMode::Backup, false);
  cfg.IPAddress = "10.99.0.2/24";
  // An older configuration that others could read.
  ASSERT_FALSE(MakeDirs(paths::kKeepalivedDir));
  ASSERT_FALSE(WriteFile(paths::kKeepalivedConf.path, "old\n", 0644));
  // Makes sure the old mode really was open, or the check for 0600 after the run would prove
  // nothing.
  ASSERT_EQ(modeOf(std::string(paths::kKeepalivedConf.path)), 0644u);
  const ApplyResult result = applyConfig(cfg);

  ASSERT_FALSE(result.err) << result.err->message;
  EXPECT_EQ(result.log, clusterLog("waf-backup"));
  // Opening an existing file for writing leaves its mode as it was, so the run has to tighten it
  // or replace the file. The VRRP password is in it.
  EXPECT_EQ(modeOf(std::string(paths::kKeepalivedConf.path)), 0600u);

  const std::string conf = ReadFile(paths::kKeepalivedConf.path).value_or("");
  const auto lines = Split(conf, '\n');
  ASSERT_EQ(lines.size(), 29u);  // 28 lines, each ended by a line feed
  // The indexes count from 0. Only lines that depend on the role or the addresses are looked at;
  // the master test compares the complete text.
  EXPECT_EQ(lines[1], "    router_id KORVANE_BACKUP");
  EXPECT_EQ(lines[7], "    state BACKUP");
  EXPECT_EQ(lines[10], "    priority 100");
  EXPECT_EQ(lines[14], "    unicast_src_ip 10.99.0.2");
  EXPECT_EQ(lines[25], "        10.99.0.100/24");
  EXPECT_EQ(ReadFile(paths::kRoleFile.path), "HA_ROLE=backup\nHA_LOCAL_IP=10.99.0.2\nHA_PEER_IPS=10.99.0.3\n");

  const auto check = RunCombined("/usr/sbin/keepalived", {"-t", "-f", std::string(paths::kKeepalivedConf.path)});
  EXPECT_TRUE(check.ok()) << check.value;
  // Without the warning that a master gets for nopreempt, a backup configuration must pass with no
  // output at all.
  EXPECT_EQ(check.value, "");
  // The sandbox's systemctl starts the real daemon on this configuration.
  EXPECT_EQ(ReadFileFirstLine(SandboxState() + "/units/keepalived"), "active")
      << ReadFile(SandboxState() + "/services/keepalived.log").value_or("");
}

TEST_F(ApplyEngine, PasswordsReachOnlyTheirFiles) {
  Config cfg = sandboxCluster(HAMode::Backup, false);
  // The blanks at both ends belong to the password and must reach the hash, while the umlaut tests
  // its bytes.
  cfg.AdminPassword = "  Pässwört mit Blanks  ";
  cfg.HAPassword = "vrrp-geheim";
  const ApplyResult result = applyConfig(cfg);
  ASSERT_FALSE(result.err) << result.err->message;

  const std::string calls = ReadFile(SandboxState() + "/calls.log").value_or("");
  // An empty log would pass the searches below without showing anything.
  EXPECT_FALSE(calls.empty());
  // The second form is the umlaut in octal, bytes 303 and 244, as shell quoting could write it
  // into the log. geheim covers the VRRP password.
  for (const std::string secret : {"Pässwört", "P\\303\\244ssw", "geheim"}) {
    EXPECT_EQ(calls.find(secret), std::string::npos) << secret;
    for (const auto& line : result.log) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
  EXPECT_EQ(pythonBcryptCheck(cfg.AdminPassword, std::string(paths::kInitialAdminPassword.path)), "match");
  // The same password without its outer blanks must fail, which shows that nothing was trimmed
  // before hashing.
  EXPECT_EQ(pythonBcryptCheck("Pässwört mit Blanks", std::string(paths::kInitialAdminPassword.path)), "mismatch");
  EXPECT_NE(ReadFile(paths::kKeepalivedConf.path).value_or("").find("        auth_pass vrrp-geheim\n"),
            std::string::npos);
}

TEST_F(ApplyEngine, HashesVerifyWithPythonBcrypt) {
  struct Case {
    std::string name;
    std::string password;
  };
  // Each ü takes two bytes in UTF-8, so 36 of them reach bcrypt's limit of 72 bytes exactly. The
  // limit counts bytes, not characters.
  std::string umlauts;
  for (int i = 0; i < 36; ++i) umlauts += "ü";
  // The 72-byte password differs from a row of one letter only in its last two bytes, so it stands
  // exactly at the limit with nothing to spare.
  const Case cases[] = {
      {"ascii", "Sehr-geheim-2024!"},
      {"umlauts and euro sign", "Grüße-aus-Köln-€"},
      {"72 bytes", std::string(70, 'k') + "!?"},
      {"72 bytes of umlauts", umlauts},
      {"blanks only", "        "},
  };
  const std::string hashPath(paths::kInitialAdminPassword.path);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp has removed /etc/korvane, so the first call has to create it; the later ones overwrite
    // an existing hash.
    ASSERT_FALSE(applyPassword(c.password));
    const auto hash = ReadFile(hashPath);
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash->size(), 60u);
    EXPECT_TRUE(hash->starts_with("$2a$10$"));
    EXPECT_EQ(pythonBcryptCheck(c.password, hashPath), "match");
    // One changed byte must be enough for a mismatch. With the umlauts this replaces half a
    // character, which does no harm because bcrypt works on bytes. substr(1) needs a password that
    // is not empty.
    EXPECT_EQ(pythonBcryptCheck("x" + c.password.substr(1), hashPath), "mismatch");
  }
}

TEST_F(ApplyEngine, HashFileEndsRootsAloneWhateverAnOlderOneAllowed) {
  // An older hash file that others could read and that another account owned.
  ASSERT_FALSE(MakeDirs(paths::kEtcDir));
  const std::string hashPath(paths::kInitialAdminPassword.path);
  ASSERT_FALSE(WriteFile(hashPath, "old\n", 0666));
  // The umask of 022 can take the write bits from the mode given when a file is created, so chmod
  // sets 0666 explicitly.
  ASSERT_EQ(::chmod(hashPath.c_str(), 0666), 0);
  ASSERT_EQ(::chown(hashPath.c_str(), 65534, 65534), 0);
  ASSERT_FALSE(applyPassword("Sehr-geheim-2024!"));
  struct stat st {};
  // lstat looks at the path itself, so a link in its place would not pass by way of its target.
  ASSERT_EQ(::lstat(hashPath.c_str(), &st), 0);
  // The mask keeps the set-id and sticky bits besides the permissions, so none of them may be left
  // either.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 0u);
  EXPECT_EQ(pythonBcryptCheck("Sehr-geheim-2024!", hashPath), "match");
}

// Every way a run stops or warns, with the exact log and error.
TEST_F(ApplyEngine, FailuresStopOrWarnWithTheirExactLogAndError) {
  // The program prints two lines. In the expected log they are joined by a blank and the final
  // line feed is gone, so the warning stays one log line.
  const std::string startJobFailure =
      "Job for korvane-app.service failed because the control process exited with error code.\n"
      "See \"systemctl status korvane-app.service\" and \"journalctl -xeu korvane-app.service\" for details.\n";
  // prepare may be empty when the Config alone causes the failure. No wantErr means that the run
  // goes on to its end with warnings, and wantFlag tells whether the setup counts as done.
  struct Case {
    std::string name;
    Config cfg;
    std::function<void(ApplyEngine&)> prepare;
    std::vector<std::string> wantLog;
    std::optional<std::string> wantErr;
    bool wantFlag;
  };
  Config longPassword = sandboxStatic();
  // One byte more than bcrypt reads. It must be refused, since the surplus would otherwise be cut
  // off silently.
  longPassword.AdminPassword = std::string(73, 'p');
  Config brokenVrrp = sandboxCluster(HAMode::Master, false);
  // The line feeds would end the auth_pass line and let the rest become configuration of its own.
  brokenVrrp.HAPassword = "vrrp\n}\nvrrp_script x {";
  Config blockClosingVrrp = sandboxCluster(HAMode::Master, false);
  // It contains no control character, so it passes the check that stops the previous one and has
  // to be caught by a later one with its own message.
  blockClosingVrrp.HAPassword = "geheim}}";
  std::vector<std::string> missingUnitLog = standaloneLog("web-01");
  missingUnitLog[12] =
      "  ⚠ Dienste konnten nicht gestartet werden: enable: Failed to enable unit: Unit file korvane-app.service "
      "does not exist.: exit status 1";
  missingUnitLog.insert(missingUnitLog.begin() + 13, "  → Manuell starten: systemctl start korvane-app");
  std::vector<std::string> startFailedLog = standaloneLog("web-01");
  startFailedLog[12] =
      "  ⚠ Dienste konnten nicht gestartet werden: start: Job for korvane-app.service failed because the control "
      "process exited with error code. See \"systemctl status korvane-app.service\" and \"journalctl -xeu "
      "korvane-app.service\" for details.: exit status 1";
  startFailedLog.insert(startFailedLog.begin() + 13, "  → Manuell starten: systemctl start korvane-app");
  const std::string keepalivedHint = "  → Manuell starten: systemctl enable --now keepalived";
  std::vector<std::string> keepalivedDownLog = clusterLog("waf-master");
  keepalivedDownLog[9] =
      "  ⚠ keepalived konnte nicht gestartet werden: restart: Job for keepalived.service failed. See "
      "\"journalctl -xeu keepalived.service\" for details.: exit status 1";
  keepalivedDownLog.insert(keepalivedDownLog.begin() + 10, keepalivedHint);
  // enable fails for keepalived and the application alike.
  const std::string notEnabled = "enable: Failed to enable unit: Access denied: exit status 1";
  std::vector<std::string> notEnabledLog = clusterLog("waf-backup");
  notEnabledLog[9] = "  ⚠ keepalived konnte nicht aktiviert werden: " + notEnabled;
  notEnabledLog.insert(notEnabledLog.begin() + 10, keepalivedHint);
  // The services' result is at 13 in the cluster log, and the hint inserted above has moved it to
  // 14. Its own hint then goes in at 15, so this log has 17 lines.
  notEnabledLog[14] = "  ⚠ Dienste konnten nicht gestartet werden: " + notEnabled;
  notEnabledLog.insert(notEnabledLog.begin() + 15, "  → Manuell starten: systemctl start korvane-app");

  // Failures up to the flag stop the run, and the log then ends with the heading of the step that
  // failed. A unit that cannot be enabled or started only adds a warning and a hint, and the flag
  // is still written.
  const Case cases[] = {
      {"hostnamectl fails", sandboxStatic(),
       [](ApplyEngine& t) { t.failWith("hostnamectl", "Failed to set static hostname: Access denied\n"); },
       {"Setze Hostname: web-01"},
       "Hostname: Failed to set static hostname: Access denied: exit status 1", false},
      {"netplan apply fails", sandboxStatic(),
       [](ApplyEngine& t) { t.failWith("netplan.apply", "Error in network definition: unknown key 'x'\n"); },
       firstLines(standaloneLog("web-01"), 3),
       "Netzwerk: netplan apply: Error in network definition: unknown key 'x': exit status 1", false},
      {"/etc/korvane cannot be created", sandboxStatic(),
       [](ApplyEngine&) { ASSERT_FALSE(WriteFile("/etc/korvane", "a file in the way", 0644)); },
       firstLines(standaloneLog("web-01"), 7), "Passwort: mkdir /etc/korvane: Not a directory", false},
      {"73-byte password", longPassword, nullptr, firstLines(standaloneLog("web-01"), 7),
       "Passwort: bcrypt: Passwort zu lang (max. 72 Bytes)", false},
      {"service unit missing", sandboxStatic(),
       [](ApplyEngine& t) {
         t.failWith("systemctl.enable", "Failed to enable unit: Unit file korvane-app.service does not exist.\n");
       },
       missingUnitLog, std::nullopt, true},
      {"service does not start", sandboxStatic(),
       [&](ApplyEngine& t) { t.failWith("systemctl.start", startJobFailure); }, startFailedLog, std::nullopt, true},
      {"keepalived does not restart", sandboxCluster(HAMode::Master, false),
       [](ApplyEngine& t) {
         t.failWith("systemctl.restart",
                    "Job for keepalived.service failed.\nSee \"journalctl -xeu keepalived.service\" for details.\n");
       },
       keepalivedDownLog, std::nullopt, true},
      {"units cannot be enabled", sandboxCluster(HAMode::Backup, false),
       [](ApplyEngine& t) { t.failWith("systemctl.enable", "Failed to enable unit: Access denied\n"); }, notEnabledLog,
       std::nullopt, true},
      {"keepalived's directory not writable", sandboxCluster(HAMode::Master, false),
       [](ApplyEngine& t) { t.mountReadOnly("/etc/keepalived"); }, firstLines(clusterLog("waf-master"), 9),
       "HA: open /etc/keepalived/keepalived.conf: Read-only file system", false},
      {"keepalived's directory cannot be created", sandboxCluster(HAMode::Backup, false),
       [](ApplyEngine&) { ASSERT_FALSE(WriteFile("/etc/keepalived", "", 0644)); },
       firstLines(clusterLog("waf-backup"), 9), "HA: mkdir /etc/keepalived: Not a directory", false},
      {"VRRP password that would break its line", brokenVrrp, nullptr, firstLines(clusterLog("waf-master"), 9),
       "HA: VRRP-Passwort enthält Steuerzeichen", false},
      {"VRRP password that would close its blocks", blockClosingVrrp, nullptr, firstLines(clusterLog("waf-master"), 9),
       "HA: keepalived.conf: VRRP-Passwort enthält Zeichen, die die Konfiguration verändern", false},
      {"setup flag cannot be written", sandboxStatic(),
       [](ApplyEngine&) { fs::create_directories("/etc/korvane/.setup-complete"); },
       firstLines(standaloneLog("web-01"), 10),
       "Setup-Flag: open /etc/korvane/.setup-complete: Is a directory", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears away what the previous case put in the way, such as the read-only mount or a file
    // where a directory belongs. gtest's own TearDown does it for the last case.
    TearDown();
    SetUp();
    // Runs after SetUp, which would delete the obstacles again. Calling an empty function object
    // would throw, hence the test.
    if (c.prepare) c.prepare(*this);
    const ApplyResult result = applyConfig(c.cfg);
    EXPECT_EQ(result.log, c.wantLog);
    // Has to be an assertion: the message is read from both optionals below, so they must agree on
    // whether there is one.
    ASSERT_EQ(result.err.has_value(), c.wantErr.has_value()) << (result.err ? result.err->message : "");
    if (c.wantErr) {
      EXPECT_EQ(result.err->message, *c.wantErr);
    }
    // Asks for a regular file because one case puts a directory at this path, which must not count
    // as a flag.
    EXPECT_EQ(fs::is_regular_file(paths::kSetupFlag.path), c.wantFlag);

    // Nothing after the stop has run: no application start without a flag.
    const auto calls = SandboxCalls();
    // The enable call stands for the attempt to start the application, since it comes before start
    // and is logged even when it fails.
    const bool started = std::find(calls.begin(), calls.end(), "systemctl enable korvane-app.service") != calls.end();
    EXPECT_EQ(started, c.wantFlag);
  }
}

TEST_F(ApplyEngine, FailedHostnameLeavesEveryFileAsItWas) {
  failWith("hostnamectl", "Access denied\n");
  const ApplyResult result = applyConfig(sandboxStatic());
  ASSERT_TRUE(result.err);
  EXPECT_EQ(unameHost(), "korvane-sandbox");
  EXPECT_EQ(ReadFile(paths::kHostname.path), "korvane-sandbox\n");
  EXPECT_EQ(ReadFile(paths::kHosts.path), kBaselineHosts);
  // The cloud-init file still has its own name, so the network step was not even begun.
  EXPECT_EQ(netplanFiles(), std::vector<std::string>{"50-cloud-init.yaml"});
  EXPECT_FALSE(fs::exists(paths::kEtcDir.path));
  // The log holds the failed call alone: nothing is tried again and no later step runs.
  EXPECT_EQ(SandboxCalls(), std::vector<std::string>{"hostnamectl set-hostname web-01"});
}

TEST_F(ApplyEngine, FailedNetplanKeepsHostnameAndStopsBeforeThePassword) {
  Config cfg = sandboxStatic();
  cfg.IPAddress = "10.99.0.2";  // the real generator refuses an address without prefix length
  const ApplyResult result = applyConfig(cfg);
  ASSERT_TRUE(result.err);
  // Only the frame of the message and one phrase are compared, because the text in between belongs
  // to netplan's generator.
  EXPECT_TRUE(result.err->message.starts_with("Netzwerk: netplan apply: ")) << result.err->message;
  EXPECT_NE(result.err->message.find("missing /prefixlength"), std::string::npos) << result.err->message;
  EXPECT_TRUE(result.err->message.ends_with(": exit status 1")) << result.err->message;
  EXPECT_EQ(result.log, firstLines(standaloneLog("web-01"), 3));
  // A failed network step does not undo the previous one: the new host name stays, and so do the
  // renamed and the new netplan file.
  EXPECT_EQ(unameHost(), "web-01");
  EXPECT_EQ(netplanFiles(), (std::vector<std::string>{"01-korvane.yaml", "50-cloud-init.yaml.bak"}));
  // The password step would have created this directory.
  EXPECT_FALSE(fs::exists(paths::kEtcDir.path));
}

TEST_F(ApplyEngine, HostnameRewritesHostsByTheWizardsRules) {
  struct Case {
    std::string name;
    std::optional<std::string> hosts;  // absent: no /etc/hosts
    std::string want;
  };
  const Case cases[] = {
      {"missing file", std::nullopt, "127.0.0.1\tlocalhost\n127.0.1.1\tproxy-waf1\n"},
      {"entry with final line feed", "127.0.0.1\tlocalhost\n127.0.1.1\told\n::1\tlocalhost\n",
       "127.0.0.1\tlocalhost\n127.0.1.1\tproxy-waf1\n::1\tlocalhost\n"},
      {"two entries and 127.0.1.10", "127.0.1.1 a\n127.0.1.10\tb\n10.0.0.1\tc\n127.0.1.1\td",
       "127.0.1.1\tproxy-waf1\n127.0.1.1\tproxy-waf1\n10.0.0.1\tc\n127.0.1.1\tproxy-waf1"},
      {"no entry, final line feed", "127.0.0.1\tlocalhost\n", "127.0.0.1\tlocalhost\n\n127.0.1.1\tproxy-waf1"},
      {"no entry, no final line feed", "127.0.0.1\tlocalhost", "127.0.0.1\tlocalhost\n127.0.1.1\tproxy-waf1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(paths::kHosts.path);
    // Removed as well, so that content and mode below are those of a newly created file.
    fs::remove(paths::kHostname.path);
    if (c.hosts) {
      ASSERT_FALSE(WriteFile(paths::kHosts, *c.hosts));
    }
    ASSERT_FALSE(applyHostname("proxy-waf1"));
    EXPECT_EQ(ReadFile(paths::kHosts.path), c.want);
    EXPECT_EQ(modeOf("/etc/hosts"), 0644);
    EXPECT_EQ(ReadFile(paths::kHostname.path), "proxy-waf1\n");
    EXPECT_EQ(modeOf("/etc/hostname"), 0644);
    EXPECT_EQ(unameHost(), "proxy-waf1");
  }
}

TEST_F(ApplyEngine, HostnameNeverBecomesAnOption) {
  const Status err = applyHostname("-Hroot@evil");
  ASSERT_TRUE(err);
  // The two dashes end the options, so the name reaches hostnamectl as a plain argument although
  // it begins with a dash. The name is then refused, and /etc/hostname must not have changed.
  EXPECT_EQ(SandboxCalls(), std::vector<std::string>{"hostnamectl set-hostname -- -Hroot@evil"});
  EXPECT_EQ(ReadFile(paths::kHostname.path), "korvane-sandbox\n");

  // Written into /etc/hosts, the part after the line feed would become an entry of its own. The
  // check comes before hostnamectl, as the unchanged number of calls shows.
  const Status broken = applyHostname("web\n10.0.0.1 bank");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->message, "Hostname enthält Steuerzeichen");
  EXPECT_EQ(SandboxCalls().size(), 1u);  // hostnamectl not run again
}

TEST_F(ApplyEngine, NetworkRenamesEveryOtherNetplanFile) {
  const std::string dir(paths::kNetplanDir);
  // Four files in different situations: a backup whose name is needed again, another YAML file, an
  // earlier file under the wizard's own name, and one that is not YAML.
  ASSERT_FALSE(WriteFile(dir + "/50-cloud-init.yaml.bak", "stale backup\n", 0600));
  ASSERT_FALSE(WriteFile(dir + "/02-korvane-gw.yaml", "gw drop-in\n", 0600));
  ASSERT_FALSE(WriteFile(dir + "/01-korvane.yaml", "old wizard file\n", 0600));
  ASSERT_FALSE(WriteFile(dir + "/notes.txt", "not yaml\n", 0600));
  Config cfg = sandboxStatic();
  cfg.DHCP = true;

  ASSERT_FALSE(applyNetwork(cfg));
  // The wizard's own file is overwritten in place and gets no backup, and notes.txt keeps its name
  // because only YAML files are renamed.
  EXPECT_EQ(netplanFiles(), (std::vector<std::string>{"01-korvane.yaml", "02-korvane-gw.yaml.bak",
                                                      "50-cloud-init.yaml.bak", "notes.txt"}));
  EXPECT_EQ(ReadFile(dir + "/50-cloud-init.yaml.bak"), kCloudInitNetplan);  // the stale backup is replaced
  EXPECT_EQ(ReadFile(dir + "/02-korvane-gw.yaml.bak"), "gw drop-in\n");
  EXPECT_EQ(ReadFile(paths::kWizardNetplan.path), NetplanDHCP("eth0"));
  EXPECT_EQ(SandboxCalls(), std::vector<std::string>{"netplan apply"});
}

// The done screen's GUI link after DHCP: the address the interface holds once the run is over.
TEST_F(ApplyEngine, DHCPRunReportsTheHeldAddress) {
  Config cfg = sandboxStatic();
  cfg.DHCP = true;
  const ApplyResult result = applyConfig(cfg);
  ASSERT_FALSE(result.err) << result.err->message;
  const char* address = std::getenv("KORVANE_SANDBOX_ADDRESS");
  const std::string held = address == nullptr ? "10.99.0.2/24" : address;
  EXPECT_EQ(result.address, held.substr(0, held.find('/')));
}

TEST_F(ApplyEngine, StandaloneLeavesClusterFilesOfAnEarlierSetupAlone) {
  ASSERT_FALSE(MakeDirs(paths::kEtcDir));
  ASSERT_FALSE(MakeDirs(paths::kKeepalivedDir));
  // Both files are given content that a standalone run would not write, so a rewrite of either
  // would be noticed as well as a deletion.
  const std::string role = "HA_ROLE=master\nHA_LOCAL_IP=10.99.0.2\nHA_PEER_IPS=10.99.0.3\n";
  ASSERT_FALSE(WriteFile(paths::kRoleFile, role));
  ASSERT_FALSE(WriteFile(paths::kKeepalivedConf, "earlier configuration\n"));

  const ApplyResult result = applyConfig(sandboxStatic());
  ASSERT_FALSE(result.err) << result.err->message;
  EXPECT_EQ(ReadFile(paths::kRoleFile.path), role);
  EXPECT_EQ(ReadFile(paths::kKeepalivedConf.path), "earlier configuration\n");
  // Looks at each call, so enabling, restarting or stopping keepalived would all be found.
  for (const auto& call : SandboxCalls()) EXPECT_EQ(call.find("keepalived"), std::string::npos) << call;
}

// ---- The journal ----------------------------------------------------------------

std::string journalField(const testing::JournalFields& entry, const std::string& name) {
  const auto it = entry.find(name);
  return it == entry.end() ? "<none>" : it->second;
}

TEST_F(ApplyEngine, JournalGetsTheConfigurationEveryResultLineAndTheEndButNoPassword) {
  testing::JournalListener journal;
  // The listener has to be in place before the run starts, as entries sent earlier would not reach
  // it.
  ASSERT_TRUE(journal.bound());
  const ApplyResult result = applyConfig(sandboxCluster(HAMode::Master, false));
  ASSERT_FALSE(result.err) << result.err->message;

  const std::vector<std::string> datagrams = journal.datagrams();
  // The fallback must not be empty: an empty string is found in any text, and the search below
  // would then report a leak that is not there.
  const std::string hash = ReadFile(paths::kInitialAdminPassword.path).value_or("<no hash>");
  for (const std::string& datagram : datagrams) {
    // The raw datagrams are searched, not the decoded fields, so a secret is found wherever it
    // stands in an entry.
    for (const std::string_view secret : {kAdminPassword, kVrrpPassword, std::string_view(hash)}) {
      EXPECT_EQ(datagram.find(secret), std::string::npos) << secret << " in " << datagram;
    }
  }

  std::vector<testing::JournalFields> entries;
  for (const std::string& datagram : datagrams) {
    // A datagram that cannot be decoded becomes an empty entry. It keeps its place in the count
    // and fails the field checks that follow.
    entries.push_back(testing::DecodeJournalDatagram(datagram).value_or(testing::JournalFields{}));
  }
  // Every indented line but the closing one is a step's result.
  std::vector<std::string> resultLines;
  for (const std::string& line : result.log) {
    // The log line is trimmed and gets a prefix, so its indented check mark and text become the
    // entry's text after the word Setup and a colon.
    if (line.starts_with("  ")) resultLines.push_back("Setup: " + TrimSpace(line));
  }
  resultLines.pop_back();
  // The two further entries are the start and the end. A cluster run has seven results without the
  // closing line, so nine entries arrive.
  ASSERT_EQ(entries.size(), resultLines.size() + 2);

  const testing::JournalFields& start = entries.front();
  // Priority 6 is informational in syslog's scale. The result must be absent here, because the
  // entry is sent before the outcome is known.
  const std::map<std::string, std::string> wantStart = {
      {"SYSLOG_IDENTIFIER", "korvane-setup"}, {"KORVANE_EVENT", "setup-apply"}, {"PRIORITY", "6"},
      {"KORVANE_HOSTNAME", "waf-master"},      {"KORVANE_INTERFACE", "eth0"},     {"KORVANE_ADDRESS", "10.99.0.2/24"},
      {"KORVANE_GATEWAY", "10.99.0.1"},        {"KORVANE_DNS", "1.1.1.1, 9.9.9.9"}, {"KORVANE_HA_MODE", "master"},
      {"KORVANE_VIP", "10.99.0.100/24"},       {"KORVANE_PEER", "10.99.0.3"},     {"KORVANE_RESULT", "<none>"},
      {"KORVANE_USER", "root"},
  };
  for (const auto& [name, value] : wantStart) EXPECT_EQ(journalField(start, name), value) << name;
  for (std::size_t i = 0; i < resultLines.size(); ++i) {
    SCOPED_TRACE(resultLines[i]);
    // Entry 0 is the start, so result i is in entry i + 1; this also checks that the steps arrive
    // in the order of the log.
    EXPECT_EQ(journalField(entries[i + 1], "KORVANE_EVENT"), "setup-step");
    EXPECT_EQ(journalField(entries[i + 1], "MESSAGE"), resultLines[i]);
  }
  const testing::JournalFields& end = entries.back();
  EXPECT_EQ(journalField(end, "KORVANE_EVENT"), "setup-apply");
  EXPECT_EQ(journalField(end, "KORVANE_RESULT"), "ok");
  EXPECT_EQ(journalField(end, "PRIORITY"), "6");
}

TEST_F(ApplyEngine, JournalRecordsAStoppedRunWithItsError) {
  testing::JournalListener journal;
  ASSERT_TRUE(journal.bound());
  // The first step fails, so no result line comes about between the start and the end.
  failWith("hostnamectl", "Failed to set static hostname: Access denied\n");
  Config cfg = sandboxStatic();
  cfg.DHCP = true;
  const ApplyResult result = applyConfig(cfg);
  ASSERT_TRUE(result.err);

  std::vector<testing::JournalFields> entries;
  for (const std::string& datagram : journal.datagrams()) {
    entries.push_back(testing::DecodeJournalDatagram(datagram).value_or(testing::JournalFields{}));
  }
  // Asserted before the indexes below are used: entry 0 is the start and entry 1 the end.
  ASSERT_EQ(entries.size(), 2u);
  // DHCP and no cluster: no static addresses, no VIP or peer.
  const std::map<std::string, std::string> wantStart = {
      {"KORVANE_ADDRESS", "dhcp"}, {"KORVANE_GATEWAY", "<none>"}, {"KORVANE_HA_MODE", "standalone"},
      {"KORVANE_VIP", "<none>"},   {"KORVANE_PEER", "<none>"},
  };
  // The Config does hold a gateway, a VIP and a peer, so their absence shows that unused settings
  // are left out of the journal.
  for (const auto& [name, value] : wantStart) EXPECT_EQ(journalField(entries[0], name), value) << name;
  EXPECT_EQ(journalField(entries[1], "KORVANE_RESULT"), "failed");
  // Priority 3 is syslog's error level, so a failed setup can be found by level as well as by its
  // result field.
  EXPECT_EQ(journalField(entries[1], "PRIORITY"), "3");
  EXPECT_EQ(journalField(entries[1], "KORVANE_ERROR"), result.err->message);
}

}  // namespace
}  // namespace korvane::setup
