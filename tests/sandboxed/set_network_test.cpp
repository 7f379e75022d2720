// set network inside the appliance sandbox: the kernel's own interface list, the real
// `ip` for the MTU on a veth pair, and the netplan stand-in that runs the real
// `netplan generate`, so every file written here must also be valid netplan.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/checks.h"
#include "core/files.h"
#include "core/process.h"
#include "support/sandbox.h"
#include "shell/commands/common.h"
#include "shell/commands/set.h"
#include "shell/commands/set_network.h"
#include "shell/router.h"

namespace korvane::commands {
namespace {

using korvane::testing::messageOf;
using korvane::testing::modeOf;

// `set network` with these words, through the command table.
Status setNetwork(const Args& args) {
  // {"eth0", "dhcp"} becomes {"network", "eth0", "dhcp"}. Going through the table also covers how
  // the words are handed on to the command.
  Args words{"network"};
  words.insert(words.end(), args.begin(), args.end());
  return shell::dispatchSet(words);
}

namespace fs = std::filesystem;
using korvane::testing::RunAsUser;
using korvane::testing::SandboxCalls;
using korvane::testing::SandboxState;

// Each file belongs to one group of options: 01 to address and dhcp, 02 to gateway, 03 to dns.
// netplan merges its files in the order of their names, so setting one group leaves the others in
// force, and address and dhcp replace each other.
const std::string kFile01 = "/etc/netplan/01-korvane.yaml";
const std::string kFile02 = "/etc/netplan/02-korvane-gw.yaml";
const std::string kFile03 = "/etc/netplan/03-korvane-dns.yaml";
// The networkd unit netplan makes for eth0 from all its files together. Tests read it to see the
// merged effect, not just the text the command wrote.
const std::string kGeneratedEth0 = "/run/systemd/network/10-netplan-eth0.network";
// Stands for a successful apply, so it may only follow the question once netplan has returned
// without error.
const std::string kApplied = "  \033[32m✓ Netzwerk-Konfiguration angewendet\033[0m\n";

// Begins with a line feed that sets it off from the plan above and ends without one, so later
// output follows directly after the colon.
std::string question(const std::string& text) { return "\n\033[33m" + text + "\033[0m [j/N]: "; }

std::string cyan(const std::string& text) { return "\033[36m" + text + "\033[0m"; }

// Reads the live value from the kernel as text, so it can be compared with the word typed in the
// command.
std::string mtuOf(const std::string& iface) { return ReadFileFirstLine("/sys/class/net/" + iface + "/mtu"); }

// The link pair is created once for the suite, while files, failures and the call log are reset by
// SetUp. The MTU is not reset, so tests that expect it unchanged read it first and don't assume a
// number.
class SetNetworkTest : public ::testing::Test {
 protected:
  // A second interface, and one named like a keyword of `ip`.
  static void SetUpTestSuite() {
    // Creates both ends at once, vtest0 and its peer "help". A second attempt would fail because
    // the names exist, which is why this is not in SetUp.
    const auto run = RunCombined("ip", {"link", "add", "vtest0", "type", "veth", "peer", "name", "help"});
    ASSERT_FALSE(run.error) << run.value;
  }

  void SetUp() override {
    fs::create_directories("/etc/netplan");
    // remove_all also clears the directories that UnwritableFileStopsBeforeNetplan puts in place
    // of these files.
    for (const auto& file : {kFile01, kFile02, kFile03}) fs::remove_all(file);
    // Removed and created again as an empty directory, so no failure requested by an earlier case
    // can affect this one.
    fs::remove_all(SandboxState() + "/fail");
    fs::create_directories(SandboxState() + "/fail");
    ASSERT_FALSE(WriteFile(SandboxState() + "/calls.log", "", 0644));
  }

  // Uses EXPECT, so one run names every file that is present and does not stop at the first.
  static void expectNoNetplanFiles() {
    for (const auto& file : {kFile01, kFile02, kFile03}) EXPECT_FALSE(fs::exists(file)) << file;
  }
};

TEST_F(SetNetworkTest, ChecksComeInTheirOrder) {
  struct Case {
    Args args;
    std::string want;
  };
  const Case cases[] = {
      {{"eth9", "foo"}, "Interface 'eth9' nicht gefunden"},
      {{"eth9", "address"}, "Interface 'eth9' nicht gefunden"},
      {{"eth", "dns", "1.1.1.1"}, "Interface 'eth' nicht gefunden"},
      {{"ETH0", "dns", "1.1.1.1"}, "Interface 'ETH0' nicht gefunden"},
      {{"", "dns", "1.1.1.1"}, "Interface '' nicht gefunden"},
      {{"eth0", "DNS", "1.1.1.1"}, "unbekannte Option: DNS. Optionen: address, gateway, dns, dhcp, mtu"},
      {{"eth0", "ip", "10.0.0.5/24"}, "unbekannte Option: ip. Optionen: address, gateway, dns, dhcp, mtu"},
      // A unique prefix stands for its option ("addr" is address); one that is none stays unknown.
      {{"eth0", "addresse", "10.0.0.5/24"}, "unbekannte Option: addresse. Optionen: address, gateway, dns, dhcp, mtu"},
      {{"eth0", "d", "1.1.1.1"}, "mehrdeutig: d (dhcp, dns)"},
      {{"eth0", "address"}, "usage: set network eth0 address <ip/prefix>"},
      {{"eth0", "gateway"}, "usage: set network eth0 gateway <ip>"},
      {{"eth0", "dns"}, "usage: set network eth0 dns <ip1> [ip2]"},
      {{"eth0", "mtu"}, "usage: set network eth0 mtu <wert>"},
      {{"eth0", "address", "10.0.0.5"}, "Ungültige IP-Adresse: 10.0.0.5 (Format: 192.168.1.10/24)"},
      {{"eth0", "address", "10.0.0.5/33"}, "Ungültige IP-Adresse: 10.0.0.5/33 (Format: 192.168.1.10/24)"},
      {{"eth0", "address", "10.0.0/24"}, "Ungültige IP-Adresse: 10.0.0/24 (Format: 192.168.1.10/24)"},
      {{"eth0", "address", "-10.0.0.5/24"}, "Ungültige IP-Adresse: -10.0.0.5/24 (Format: 192.168.1.10/24)"},
      {{"eth0", "gateway", "10.0.0.1/24"}, "Ungültige Gateway-Adresse: 10.0.0.1/24"},
      {{"eth0", "gateway", "router"}, "Ungültige Gateway-Adresse: router"},
      {{"eth0", "dns", "x", "y"}, "Ungültige DNS-1 Adresse: x"},
      {{"eth0", "dns", "1.1.1.1/32"}, "Ungültige DNS-1 Adresse: 1.1.1.1/32"},
      {{"eth0", "dns", "1.1.1.1", "x"}, "Ungültige DNS-2 Adresse: x"},
      {{"eth0", "dns", "1.1.1.1", "9.9.9.9]"}, "Ungültige DNS-2 Adresse: 9.9.9.9]"},
      // A third server would be dropped unseen.
      {{"eth0", "dns", "1.1.1.1", "9.9.9.9", "8.8.8.8"}, "Es sind höchstens zwei DNS-Server möglich"},
      // eth0 holds 10.99.0.2/24, lo 127.0.0.1/8: a gateway outside is out of netplan's reach.
      {{"eth0", "gateway", "10.98.0.1"}, "Gateway 10.98.0.1 liegt in keinem IPv4-Subnetz von eth0 (10.99.0.0/24)"},
      {{"eth0", "gateway", "10.99.1.1"}, "Gateway 10.99.1.1 liegt in keinem IPv4-Subnetz von eth0 (10.99.0.0/24)"},
      {{"lo", "gateway", "10.99.0.1"}, "Gateway 10.99.0.1 liegt in keinem IPv4-Subnetz von lo (127.0.0.0/8)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    SetUp();
    // A yes is ready although no question should come: a check that let a row through would then
    // go on to write and apply, and the checks below would notice.
    InputScript in("j\n");
    OutputCapture out;
    EXPECT_EQ(messageOf(setNetwork(c.args)), c.want);
    EXPECT_EQ(out.text(), "");
    EXPECT_TRUE(SandboxCalls().empty());
    expectNoNetplanFiles();
  }
}

// Set before RunAsUser forks; the child answers by exit code.
Args gArgs;

// Reports through the exit code, because an EXPECT failing in the forked child would not reach the
// parent's result.
int setNetworkAsChild() {
  OutputCapture out;
  const Status err = setNetwork(gArgs);
  // err is tested first, since it holds no message to read if the command succeeded.
  const bool ok = err && err->message == "Dieser Befehl erfordert Root-Rechte. Starte die Shell als root." &&
                  out.text().empty();
  return ok ? 0 : 1;
}

TEST_F(SetNetworkTest, RootComesBeforeInterfaceAndOption) {
  // Mixes wrong and fully valid words. All must give the same root error, so a normal user does
  // not learn from the reply whether an interface or option exists.
  const Args cases[] = {{"eth9", "foo"}, {"eth0", "DNS"}, {"eth0", "dns", "1.1.1.1"}, {"eth0", "mtu", "1400"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    gArgs = args;
    EXPECT_EQ(RunAsUser(65534, setNetworkAsChild), 0);
    expectNoNetplanFiles();
  }
}

TEST_F(SetNetworkTest, PersistentOptionsWriteTheirFileAndApply) {
  struct Case {
    std::string name;
    Args args;
    std::string planned;
    std::string question;
    std::string file;
    std::string content;
    std::string generated;  // a line the real netplan generate made of it
  };
  // Ends inside eth0, so the contents below continue with six spaces to become its keys.
  const std::string head = "network:\n  version: 2\n  ethernets:\n    eth0:\n";
  // The contents are compared byte for byte, which fixes that addresses are written as typed:
  // "2001:DB8:0::5/64" keeps its capitals and its zero. With two name servers the generated line
  // looked for is the second, which would be missing if only the first were passed on.
  const Case cases[] = {
      {"address", {"eth0", "address", "10.0.0.5/24"}, "  Setze IP " + cyan("eth0") + " auf " + cyan("10.0.0.5/24") + "\n",
       "IP-Adresse jetzt ändern?", kFile01, head + "      addresses:\n        - 10.0.0.5/24\n      dhcp4: false\n",
       "Address=10.0.0.5/24"},
      {"address as typed (not normalised)", {"eth0", "address", "2001:DB8:0::5/64", "x"},
       "  Setze IP " + cyan("eth0") + " auf " + cyan("2001:DB8:0::5/64") + "\n", "IP-Adresse jetzt ändern?", kFile01,
       head + "      addresses:\n        - 2001:DB8:0::5/64\n      dhcp4: false\n", "Address=2001:DB8:0::5/64"},
      {"gateway", {"eth0", "gateway", "10.99.0.254"},
       "  Setze Gateway " + cyan("eth0") + " auf " + cyan("10.99.0.254") + "\n", "Gateway jetzt ändern?", kFile02,
       head + "      routes:\n        - to: default\n          via: 10.99.0.254\n", "Gateway=10.99.0.254"},
      {"two name servers", {"eth0", "dns", "1.1.1.1", "9.9.9.9"},
       "  Setze DNS für " + cyan("eth0") + ": " + cyan("1.1.1.1, 9.9.9.9") + "\n", "DNS jetzt ändern?", kFile03,
       head + "      nameservers:\n        addresses: [1.1.1.1, 9.9.9.9]\n", "DNS=9.9.9.9"},
      {"one name server", {"eth0", "dns", "1.1.1.1"}, "  Setze DNS für " + cyan("eth0") + ": " + cyan("1.1.1.1") + "\n",
       "DNS jetzt ändern?", kFile03, head + "      nameservers:\n        addresses: [1.1.1.1]\n", "DNS=1.1.1.1"},
      {"an IPv6 name server", {"eth0", "dns", "1.1.1.1", "2606:4700::1111"},
       "  Setze DNS für " + cyan("eth0") + ": " + cyan("1.1.1.1, 2606:4700::1111") + "\n", "DNS jetzt ändern?", kFile03,
       head + "      nameservers:\n        addresses: [1.1.1.1, 2606:4700::1111]\n", "DNS=2606:4700::1111"},
      {"dhcp, further words ignored", {"eth0", "dhcp", "now"}, "  Konfiguriere " + cyan("eth0") + " auf DHCP\n",
       "Interface auf DHCP umstellen?", kFile01, head + "      dhcp4: true\n      dhcp6: false\n", "DHCP=ipv4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // With 022 a file created with the usual 0666 would end up as 0644, so finding 0600 below
    // proves that the command asks for the narrow mode itself and does not owe it to a strict
    // umask.
    const mode_t previous = ::umask(022);
    InputScript in("j\n");
    OutputCapture out;
    const Status err = setNetwork(c.args);
    ::umask(previous);

    EXPECT_EQ(messageOf(err), "<none>");
    EXPECT_EQ(out.text(), c.planned + question(c.question) + kApplied);
    EXPECT_EQ(ReadFile(c.file), c.content);
    EXPECT_EQ(modeOf(c.file), 0600u);
    EXPECT_EQ(SandboxCalls(), std::vector<std::string>{"netplan apply"});
    EXPECT_NE(ReadFile(kGeneratedEth0).value_or("").find(c.generated + "\n"), std::string::npos)
        << ReadFile(kGeneratedEth0).value_or("<none>");
  }
}

TEST_F(SetNetworkTest, ExistingFileKeepsItsModeAndLosesItsOldContent) {
  // Holds address, route and name server in one file, so replacing file 01 takes away more than
  // the address being changed.
  const std::string wizardStatic =
      "network:\n  version: 2\n  ethernets:\n    eth0:\n      addresses:\n        - 192.168.1.10/24\n"
      "      routes:\n        - to: default\n          via: 192.168.1.1\n      nameservers:\n"
      "        addresses: [8.8.8.8]\n      dhcp4: false\n      dhcp6: false\n";
  ASSERT_FALSE(WriteFile(kFile01, wizardStatic, 0600));
  // 0640 differs from the 0600 given to new files, so a kept mode can be told from a freshly set
  // one.
  ASSERT_EQ(::chmod(kFile01.c_str(), 0640), 0);
  ASSERT_FALSE(WriteFile(kFile03, "network:\n  version: 2\n  ethernets:\n    eth0:\n      nameservers:\n        addresses: [9.9.9.9]\n", 0600));

  InputScript in("ja\n");
  OutputCapture out;
  EXPECT_EQ(messageOf(setNetwork({"eth0", "address", "10.0.0.5/24"})), "<none>");

  // The file is replaced, not merged: only the new address and dhcp4 remain of what it configured.
  EXPECT_EQ(ReadFile(kFile01),
            "network:\n  version: 2\n  ethernets:\n    eth0:\n      addresses:\n        - 10.0.0.5/24\n      dhcp4: false\n");
  EXPECT_EQ(modeOf(kFile01), 0640u);
  // The wizard's route and name server went with the old file 01; file 03 still adds its server.
  const std::string generated = ReadFile(kGeneratedEth0).value_or("");
  EXPECT_NE(generated.find("Address=10.0.0.5/24\n"), std::string::npos) << generated;
  EXPECT_NE(generated.find("DNS=9.9.9.9\n"), std::string::npos) << generated;
  // The old gateway must be gone from the generated unit as well, which shows that it came from
  // file 01 alone and that no other file brings it back.
  EXPECT_EQ(generated.find("192.168.1.1"), std::string::npos) << generated;
  EXPECT_EQ(generated.find("8.8.8.8"), std::string::npos) << generated;
}

// Switching to DHCP rewrites only file 01. The route in 02 and the server in 03 stay in force, so
// the merged unit carries DHCP and the static entries side by side.
TEST_F(SetNetworkTest, DhcpKeepsTheStaticRouteAndServersOfFiles02And03) {
  ASSERT_FALSE(WriteFile(kFile02, "network:\n  version: 2\n  ethernets:\n    eth0:\n      routes:\n        - to: default\n          via: 10.99.0.1\n", 0600));
  ASSERT_FALSE(WriteFile(kFile03, "network:\n  version: 2\n  ethernets:\n    eth0:\n      nameservers:\n        addresses: [1.1.1.1]\n", 0600));
  // "y" is accepted like "j" and "ja", although the prompt shows only j and N.
  InputScript in("y\n");
  OutputCapture out;
  EXPECT_EQ(messageOf(setNetwork({"eth0", "dhcp"})), "<none>");
  const std::string generated = ReadFile(kGeneratedEth0).value_or("");
  for (const std::string line : {"DHCP=ipv4\n", "Gateway=10.99.0.1\n", "DNS=1.1.1.1\n"}) {
    EXPECT_NE(generated.find(line), std::string::npos) << line << " in " << generated;
  }
}

TEST_F(SetNetworkTest, DeclinedQuestionPrintsNothingMoreAndChangesNothing) {
  struct Case {
    Args args;
    std::string planned;
    std::string question;
  };
  const Case cases[] = {
      {{"eth0", "address", "10.0.0.5/24"}, "  Setze IP " + cyan("eth0") + " auf " + cyan("10.0.0.5/24") + "\n",
       "IP-Adresse jetzt ändern?"},
      {{"eth0", "gateway", "10.99.0.254"}, "  Setze Gateway " + cyan("eth0") + " auf " + cyan("10.99.0.254") + "\n",
       "Gateway jetzt ändern?"},
      {{"eth0", "dns", "1.1.1.1"}, "  Setze DNS für " + cyan("eth0") + ": " + cyan("1.1.1.1") + "\n",
       "DNS jetzt ändern?"},
      {{"eth0", "dhcp"}, "  Konfiguriere " + cyan("eth0") + " auf DHCP\n", "Interface auf DHCP umstellen?"},
      {{"vtest0", "mtu", "1400"}, "  Setze MTU auf " + cyan("1400") + " für " + cyan("vtest0") + "\n",
       "MTU jetzt ändern?"},
  };
  for (const auto& c : cases) {
    // Each option is tried with each answer. "jein" begins with the accepted letter but is not a
    // yes, so the whole word has to be compared.
    for (const std::string answer : {"n\n", "\n", "jein\n", ""}) {
      SCOPED_TRACE(::testing::PrintToString(c.args) + " answer " + ::testing::PrintToString(answer));
      SetUp();
      // Read after SetUp and for each run, because SetUp does not restore the MTU and another test
      // may have changed it.
      const std::string mtuBefore = mtuOf("vtest0");
      InputScript in(answer);
      OutputCapture out;
      EXPECT_EQ(messageOf(setNetwork(c.args)), "<none>");
      // The output ends with the question: a declined network change prints no closing line,
      // whereas a declined host name prints "Abgebrochen."
      EXPECT_EQ(out.text(), c.planned + question(c.question));
      EXPECT_TRUE(SandboxCalls().empty());
      expectNoNetplanFiles();
      EXPECT_EQ(mtuOf("vtest0"), mtuBefore);
    }
  }
}

TEST_F(SetNetworkTest, NetplanApplyFailureKeepsTheWrittenFile) {
  // The suffix .apply limits the failure to that subcommand. The blanks around the text are there
  // to show that the error message is trimmed.
  ASSERT_FALSE(WriteFile(SandboxState() + "/fail/netplan.apply", "  Error in network definition: boom  \n", 0644));
  InputScript in("j\n");
  OutputCapture out;
  EXPECT_EQ(messageOf(setNetwork({"eth0", "gateway", "10.99.0.254"})),
            "netplan apply: Error in network definition: boom: exit status 1");
  EXPECT_EQ(out.text(), "  Setze Gateway " + cyan("eth0") + " auf " + cyan("10.99.0.254") + "\n" +
                            question("Gateway jetzt ändern?"));
  // The file is written before apply runs and is not rolled back, so it stays on disk and a later
  // apply picks it up.
  EXPECT_TRUE(fs::exists(kFile02));
  EXPECT_EQ(SandboxCalls(), std::vector<std::string>{"netplan apply"});
}

TEST_F(SetNetworkTest, RealNetplanRejectionIsReported) {
  // Another netplan file that the real generator refuses spoils every apply.
  ASSERT_FALSE(WriteFile("/etc/netplan/50-broken.yaml", "network:\n  version: 2\n  ethernets: [\n", 0600));
  InputScript in("j\n");
  OutputCapture out;
  const Status err = setNetwork({"eth0", "dns", "1.1.1.1"});
  // Removed before the first ASSERT, which would leave the test early. SetUp clears only the three
  // korvane files, so a leftover here would make later applies fail.
  fs::remove("/etc/netplan/50-broken.yaml");
  ASSERT_TRUE(err);
  // Checks only the start, the end and the file name; the wording in between is netplan's own.
  EXPECT_TRUE(err->message.starts_with("netplan apply: ")) << err->message;
  EXPECT_NE(err->message.find("50-broken.yaml"), std::string::npos) << err->message;
  EXPECT_TRUE(err->message.ends_with(": exit status 1")) << err->message;
  EXPECT_EQ(out.text().find("✓"), std::string::npos);
}

TEST_F(SetNetworkTest, UnwritableFileStopsBeforeNetplan) {
  struct Case {
    Args args;
    std::string file;
  };
  const Case cases[] = {
      {{"eth0", "address", "10.0.0.5/24"}, kFile01},
      {{"eth0", "dhcp"}, kFile01},
      {{"eth0", "gateway", "10.99.0.254"}, kFile02},
      {{"eth0", "dns", "1.1.1.1"}, kFile03},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    SetUp();
    // A directory at the path makes opening it for writing fail even for root, whom file
    // permissions would not stop.
    fs::create_directory(c.file);
    InputScript in("j\n");
    OutputCapture out;
    // The error is that of the file write alone, with no path put in front, unlike the one for
    // /etc/hostname.
    EXPECT_EQ(messageOf(setNetwork(c.args)), "open " + c.file + ": Is a directory");
    EXPECT_EQ(out.text().find("✓"), std::string::npos);
    // The write comes first, so its failure means netplan is never asked to apply a state that
    // lacks the requested change.
    EXPECT_TRUE(SandboxCalls().empty());
  }
}

TEST_F(SetNetworkTest, MtuChangesTheLiveLinkOnly) {
  struct Case {
    std::string iface;
    std::string mtu;
  };
  // The interface "help" shows that the name is passed so that ip takes it as a device and not as
  // its keyword. 9000 and 1280 lie on either side of the usual Ethernet value of 1500.
  const Case cases[] = {{"vtest0", "1400"}, {"vtest0", "9000"}, {"help", "1280"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iface + " " + c.mtu);
    SetUp();
    InputScript in("j\n");
    OutputCapture out;
    EXPECT_EQ(messageOf(setNetwork({c.iface, "mtu", c.mtu, "ignored"})), "<none>");
    EXPECT_EQ(out.text(), "  Setze MTU auf " + cyan(c.mtu) + " für " + cyan(c.iface) + "\n" +
                              question("MTU jetzt ändern?") +
                              "  \033[32m✓ MTU geändert (nicht persistent — netplan für Persistenz nutzen)\033[0m\n");
    // The kernel is asked directly, since the success line alone would not prove that the link
    // changed.
    EXPECT_EQ(mtuOf(c.iface), c.mtu);
    EXPECT_TRUE(SandboxCalls().empty());  // no netplan
    expectNoNetplanFiles();
  }
}

TEST_F(SetNetworkTest, MtuValueGoesToIpUncheckedAndItsRejectionIsReported) {
  struct Case {
    std::string mtu;
    std::string want;
  };
  // The messages come from ip itself: the command checks only that a value is present. "help" must
  // reach ip as the value of mtu, or it would print its usage text in place of an error.
  const Case cases[] = {
      {"abc", "ip link: Error: argument \"abc\" is wrong: Invalid \"mtu\" value"},
      {"-1", "ip link: Error: mtu less than device minimum."},
      {"help", "ip link: Error: argument \"help\" is wrong: Invalid \"mtu\" value"},
  };
  // One reading serves all rows, because no row may change the MTU; a row that did would fail its
  // own check at the end of the loop.
  const std::string before = mtuOf("vtest0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mtu);
    InputScript in("j\n");
    OutputCapture out;
    EXPECT_EQ(messageOf(setNetwork({"vtest0", "mtu", c.mtu})), c.want);
    // The question is still asked and answered with yes, since a bad value only comes to light
    // when ip runs. No success line follows.
    EXPECT_EQ(out.text(), "  Setze MTU auf " + cyan(c.mtu) + " für " + cyan("vtest0") + "\n" + question("MTU jetzt ändern?"));
    EXPECT_EQ(mtuOf("vtest0"), before);
  }
}

}  // namespace
}  // namespace korvane::commands
