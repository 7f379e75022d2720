// The generated netplan and keepalived files, checked by their real consumers.

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/appliance_files.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/text.h"
#include "support/sandbox.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// netplan's own generator against a private root holding the given files.
class NetplanGenerate : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path("/tmp") / ("netplan-root-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "etc/netplan");
  }
  void TearDown() override { fs::remove_all(root_); }

  void put(const std::string& name, const std::string& content) {
    ASSERT_FALSE(WriteFile((root_ / "etc/netplan" / name).string(), content, 0600));
  }
  Result<std::string> generate() {
    return RunCombined("/usr/sbin/netplan", {"generate", "--root-dir", root_.string()});
  }
  std::string networkFile(const std::string& iface) {
    return ReadFile((root_ / "run/systemd/network" / ("10-netplan-" + iface + ".network")).string()).value_or("");
  }

  fs::path root_;
};

TEST_F(NetplanGenerate, WizardForms) {
  struct Case {
    std::string name;
    std::string file;
    std::vector<std::string> wantLines;
  };
  const Case cases[] = {
      {"dhcp", NetplanDHCP("eth0"), {"DHCP=ipv4"}},
      {"static one dns", NetplanStatic("eth0", "192.168.1.10/24", "192.168.1.1", NetplanDnsList("1.1.1.1", "")),
       {"Address=192.168.1.10/24", "Gateway=192.168.1.1", "DNS=1.1.1.1"}},
      {"static two dns", NetplanStatic("ens18", "2001:db8::10/64", "2001:db8::1", NetplanDnsList("1.1.1.1", "8.8.8.8")),
       {"Address=2001:db8::10/64", "Gateway=2001:db8::1", "DNS=1.1.1.1", "DNS=8.8.8.8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / "run");
    put("01-korvane.yaml", c.file);
    const auto result = generate();
    ASSERT_TRUE(result.ok()) << result.value << " " << result.error->message;
    const std::string iface = c.name == "static two dns" ? "ens18" : "eth0";
    const auto lines = Split(networkFile(iface), '\n');
    for (const auto& want : c.wantLines) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
    }
  }
}

TEST_F(NetplanGenerate, ShellDropInsMergeIntoOneInterface) {
  put("01-korvane.yaml", NetplanAddress("eth0", "10.0.0.5/24"));
  put("02-korvane-gw.yaml", NetplanGateway("eth0", "10.0.0.1"));
  put("03-korvane-dns.yaml", NetplanDNS("eth0", NetplanDnsList("1.1.1.1", "9.9.9.9")));
  const auto result = generate();
  ASSERT_TRUE(result.ok()) << result.value;
  const std::string network = networkFile("eth0");
  for (const std::string want : {"Address=10.0.0.5/24", "Gateway=10.0.0.1", "DNS=1.1.1.1", "DNS=9.9.9.9"}) {
    EXPECT_NE(network.find(want + "\n"), std::string::npos) << want;
  }

  // The shell's DHCP form keeps the drop-ins' route and servers.
  put("01-korvane.yaml", NetplanDHCP("eth0"));
  ASSERT_TRUE(generate().ok());
  EXPECT_NE(networkFile("eth0").find("DHCP=ipv4\n"), std::string::npos);
  EXPECT_NE(networkFile("eth0").find("Gateway=10.0.0.1\n"), std::string::npos);
}

// An odd interface name stays one key: netplan either configures exactly that name or
// refuses that name as a name, never the YAML around it.
TEST_F(NetplanGenerate, OddInterfaceNamesStayOneKey) {
  for (const std::string name : {"-x", "a#b", "br-lan.10", "q\"uo'te"}) {
    SCOPED_TRACE(name);
    fs::remove_all(root_ / "run");
    put("01-korvane.yaml", NetplanDHCP(name));
    const auto result = generate();
    ASSERT_TRUE(result.ok()) << result.value;
    EXPECT_NE(networkFile(name).find("Name=" + name + "\n"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "run/systemd/network"), fs::directory_iterator()), 1);
  }
  for (const std::string name : {"x: {y}", "nl\nkey", "esc\033]0;t\007"}) {
    SCOPED_TRACE(::testing::PrintToString(name));
    fs::remove_all(root_ / "run");
    put("01-korvane.yaml", NetplanDHCP(name));
    const auto result = generate();
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.value.find("Error in network definition: Invalid name '"), std::string::npos) << result.value;
    EXPECT_FALSE(fs::exists(root_ / "run/systemd/network"));
  }
}

TEST_F(NetplanGenerate, RejectsWhatIsNotNetplan) {
  // Control: the check above is only worth something if broken input fails it.
  put("01-korvane.yaml", NetplanAddress("eth0", "10.0.0.5"));  // no prefix length
  const auto result = generate();
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.value.find("missing /prefixlength"), std::string::npos) << result.value;
}

// keepalived's configuration test, on the sandbox's eth0.
Result<std::string> keepalivedTest(const KeepalivedConfig& config) {
  const std::string path = "/tmp/keepalived-test-" + std::to_string(::getpid()) + ".conf";
  if (auto err = WriteFile(path, FormatKeepalivedConf(config), 0600)) return {"", err};
  auto result = RunCombined("/usr/sbin/keepalived", {"-t", "-f", path});
  fs::remove(path);
  return result;
}

KeepalivedConfig clusterConfig(const std::string& role, int priority) {
  return {role, "eth0", priority, "10.99.0.2", "10.99.0.3", "VRRP pass", "10.99.0.100", "24"};
}

TEST(KeepalivedConfigTest, BackupPassesAndMasterOnlyLosesNopreempt) {
  const auto backup = keepalivedTest(clusterConfig("BACKUP", 100));
  EXPECT_TRUE(backup.ok()) << backup.value;
  EXPECT_EQ(backup.value, "");

  // keepalived accepts the master form but drops nopreempt for an initial MASTER state
  // and reports that as a finding; nothing else may be wrong with it.
  const auto master = keepalivedTest(clusterConfig("MASTER", 200));
  EXPECT_EQ(master.value, "(VI_1) Warning - nopreempt will not work with initial state MASTER - clearing");

  // A demoted master is a clean backup.
  const std::string path = "/tmp/keepalived-demoted.conf";
  ASSERT_FALSE(WriteFile(path, DemoteKeepalivedConf(FormatKeepalivedConf(clusterConfig("MASTER", 200))), 0600));
  const auto demoted = RunCombined("/usr/sbin/keepalived", {"-t", "-f", path});
  EXPECT_TRUE(demoted.ok()) << demoted.value;
}

TEST(KeepalivedConfigTest, RejectsAnUnknownInterface) {
  KeepalivedConfig config = clusterConfig("BACKUP", 100);
  config.interface = "eth9";
  EXPECT_FALSE(keepalivedTest(config).ok());
}

// Every password the wizard accepts gives a file keepalived reads with one auth_pass and
// the virtual address block intact; what it refuses would indeed have broken the file.
TEST(KeepalivedConfigTest, VRRPPasswordsKeepTheStructure) {
  const std::string conf(paths::kKeepalivedConf.path);
  fs::create_directories(fs::path(conf).parent_path());
  const auto authPassLines = [](const std::string& text) {
    int n = 0;
    for (const auto& line : Split(text, '\n')) n += TrimSpaceView(line).starts_with("auth_pass") ? 1 : 0;
    return n;
  };
  for (const std::string password : {"geheim", "Pa$$;w0=", "a@b~(1)", "Grüße", "x\u00a0yz12", "[x],.&*", "100%s", "-vrrp-"}) {
    SCOPED_TRACE(password);
    KeepalivedConfig config = clusterConfig("BACKUP", 100);
    config.password = password;
    ASSERT_TRUE(IsKeepalivedWord(password));
    ASSERT_FALSE(WriteKeepalivedConf(config));
    const std::string text = ReadFile(conf).value_or("");
    const auto check = RunCombined("/usr/sbin/keepalived", {"-t", "-f", conf});
    EXPECT_TRUE(check.ok()) << check.value;
    EXPECT_EQ(check.value, "");
    EXPECT_EQ(authPassLines(text), 1);
    EXPECT_NE(text.find("        auth_pass " + password + "\n    }\n"), std::string::npos);
    EXPECT_EQ(KeepalivedVirtualAddresses(text), std::vector<std::string>{"10.99.0.100/24"});
  }
  // The writer refuses the rest and leaves the last good file alone. Two of them show
  // what they would do unguarded: close the blocks early, or open a quote.
  const std::string lastGood = ReadFile(conf).value_or("");
  struct Refused {
    std::string password;
    bool brokenWhenUnguarded;
  };
  for (const Refused& r : {Refused{"geheim}}", true}, Refused{"\"geheim", true}, Refused{"geheim #x", false},
                           Refused{"gehe{im", false}, Refused{"'geheim", false}, Refused{"geh!eim", false},
                           Refused{"geh\\eim", false}, Refused{"geh eim", false}, Refused{"geh\teim", false}}) {
    SCOPED_TRACE(r.password);
    KeepalivedConfig config = clusterConfig("BACKUP", 100);
    config.password = r.password;
    if (r.brokenWhenUnguarded) {
      const std::string path = "/tmp/keepalived-unguarded.conf";
      ASSERT_FALSE(WriteFile(path, FormatKeepalivedConf(config), 0600));
      const auto check = RunCombined("/usr/sbin/keepalived", {"-t", "-f", path});
      EXPECT_FALSE(check.ok() && check.value.empty()) << "keepalived took it without a word";
    }
    const Status refused = WriteKeepalivedConf(config);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message, "keepalived.conf: VRRP-Passwort enthält Zeichen, die die Konfiguration verändern");
    EXPECT_EQ(ReadFile(conf).value_or(""), lastGood);
  }
}

}  // namespace
}  // namespace korvane
