// Interface discovery and the connectivity test against the sandbox's own network.
// CTest runs this binary in the full network; tests/scripts/wizard_apply_network.sh
// runs it again with the gateway and with the internet removed.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/text.h"
#include "support/sandbox.h"
#include "setup-wizard/apply.h"
#include "setup-wizard/netcheck.h"

namespace korvane::setup {
namespace {

namespace fs = std::filesystem;
using korvane::testing::RestoreSandboxUplink;
using korvane::testing::SandboxCalls;
using korvane::testing::SandboxState;
using korvane::testing::SetState;
using Clock = std::chrono::steady_clock;

// Far beyond the wait's ten seconds: a wait still running then would never end. Not
// tighter, since every namespace on the machine shares the kernel's netlink lock.
constexpr auto kGaveUp = std::chrono::seconds(60);

std::string env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value == nullptr ? fallback : value;
}

std::string network() { return env("KORVANE_SANDBOX_NETWORK", "full"); }
std::string gateway() { return env("KORVANE_SANDBOX_GATEWAY", "10.99.0.1"); }
std::string uplink() { return env("KORVANE_SANDBOX_INTERFACE", "eth0"); }

// What the sandbox's network answers when the gateway address is pinged.
Connectivity viaGateway() {
  if (network() == "no-gateway") return {false, false};
  if (network() == "no-internet") return {true, false};
  return {true, true};
}

void ip(const std::vector<std::string>& args) {
  const auto run = RunCombined("ip", args);
  ASSERT_TRUE(run.ok()) << "ip " << Join(args, " ") << ": " << run.value;
}

Config sandboxConfig(bool dhcp, std::string gw) {
  Config cfg;
  cfg.Hostname = "web-01";
  cfg.Interface = uplink();
  cfg.DHCP = dhcp;
  cfg.IPAddress = env("KORVANE_SANDBOX_ADDRESS", "10.99.0.2/24");
  cfg.Gateway = std::move(gw);
  cfg.DNS1 = "1.1.1.1";
  return cfg;
}

// Puts logging wrappers for ip and ping first on PATH, so a test sees what ran.
class NetworkCheck : public ::testing::Test {
 protected:
  static constexpr const char* kShimDir = "/tmp/wizard-apply-shim";

  void SetUp() override {
    fs::remove_all(kShimDir);
    fs::create_directories(kShimDir);
    for (const auto& [name, real] : {std::pair<std::string, std::string>{"ip", "/usr/sbin/ip"}, {"ping", "/usr/bin/ping"}}) {
      ASSERT_TRUE(fs::exists(real)) << real;
      const std::string script = "#!/bin/sh\nprintf '%s\\n' \"" + name + " $*\" >>" + kShimDir + "/calls\nexec " +
                                 real + " \"$@\"\n";
      ASSERT_FALSE(WriteFile(std::string(kShimDir) + "/" + name, script, 0755));
    }
    savedPath_ = env("PATH", "/usr/bin:/bin");
    ::setenv("PATH", (std::string(kShimDir) + ":" + savedPath_).c_str(), 1);

    ASSERT_FALSE(WriteFile(SandboxState() + "/calls.log", "", 0644));
    fs::remove_all(SandboxState() + "/fail");
    fs::create_directories(SandboxState() + "/fail");
    fs::remove_all(SandboxState() + "/netplan");
    fs::remove_all(paths::kNetplanDir);
    fs::create_directories(paths::kNetplanDir);
  }

  void TearDown() override {
    ::setenv("PATH", savedPath_.c_str(), 1);
    fs::remove_all(SandboxState() + "/netplan");
    RestoreSandboxUplink();
  }

  std::vector<std::string> ran() {
    std::vector<std::string> lines;
    for (auto& line : Split(ReadFile(std::string(kShimDir) + "/calls").value_or(""), '\n')) {
      if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
  }
  void forget() { fs::remove(std::string(kShimDir) + "/calls"); }

  // Calls before the pings are the wait's own look-ups; the pings come last, as without it.
  void expectProbesThenPings(const std::string& gw, Connectivity want) {
    std::vector<std::string> calls = ran();
    const std::vector<std::string> tail = pings(gw, want);
    ASSERT_GE(calls.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(calls.end() - static_cast<std::ptrdiff_t>(tail.size()), calls.end()), tail);
    calls.resize(calls.size() - tail.size());
    for (const auto& call : calls) {
      EXPECT_TRUE(call == "ip route show default" || call == "ip route get " + gw) << call;
    }
  }

  static std::vector<std::string> pings(const std::string& gw, Connectivity want) {
    std::vector<std::string> calls{"ping -c 3 -W 1 -q " + gw};
    if (want.gwOK) calls.push_back("ping -c 2 -W 2 -q 1.1.1.1");
    return calls;
  }

  std::string savedPath_;
};

TEST(Interfaces, OffersTheUplinkAndSkipsContainerAndBridgeInterfaces) {
  EXPECT_EQ(listInterfaces(), std::vector<std::string>{uplink()});

  // A down second card is offered; the engine's and the bridges' interfaces are not.
  ip({"link", "add", "docker0", "type", "bridge"});
  ip({"link", "add", "br-1f2e", "type", "bridge"});
  ip({"link", "add", "virbr0", "type", "bridge"});
  ip({"link", "add", "veth12ab", "type", "veth", "peer", "name", "ens18"});
  EXPECT_EQ(listInterfaces(), (std::vector<std::string>{uplink(), "ens18"}));

  for (const auto name : {"docker0", "br-1f2e", "virbr0", "veth12ab"}) ip({"link", "del", name});
  EXPECT_EQ(listInterfaces(), std::vector<std::string>{uplink()});
}

TEST_F(NetworkCheck, GatewayAndInternetAsTheSandboxNetworkHasThem) {
  struct Case {
    std::string name;
    Config cfg;
    bool routeLookup;
  };
  const Case cases[] = {
      {"static: the entered gateway", sandboxConfig(false, gateway()), false},
      {"static without gateway: the default route's", sandboxConfig(false, ""), true},
      {"dhcp: the default route's", sandboxConfig(true, ""), true},
      {"dhcp: the default route's over the static field", sandboxConfig(true, "10.99.0.77"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forget();
    const Connectivity got = testConnectivity(c.cfg);
    EXPECT_EQ(got.gwOK, viaGateway().gwOK);
    EXPECT_EQ(got.inetOK, viaGateway().inetOK);

    std::vector<std::string> want = pings(gateway(), viaGateway());
    if (c.routeLookup) want.insert(want.begin(), "ip route show default");
    EXPECT_EQ(ran(), want);
  }
}

TEST_F(NetworkCheck, SilentGatewayStopsBeforeTheInternet) {
  const Connectivity got = testConnectivity(sandboxConfig(false, "10.99.0.77"));
  EXPECT_FALSE(got.gwOK);
  EXPECT_FALSE(got.inetOK);
  EXPECT_EQ(ran(), std::vector<std::string>{"ping -c 3 -W 1 -q 10.99.0.77"});
}

TEST_F(NetworkCheck, WithoutDefaultRouteTheConfigsGatewayCounts) {
  ip({"route", "del", "default"});
  struct Case {
    std::string name;
    std::string gw;
    Connectivity want;
    std::vector<std::string> calls;
  };
  // The gateway stays on-link; nothing beyond it is routed any more.
  const Connectivity onLink{viaGateway().gwOK, false};
  const Case cases[] = {
      {"no gateway at all: ping never runs", "", {false, false}, {"ip route show default"}},
      {"text that is no address is never pinged", "-f", {false, false}, {"ip route show default"}},
      {"the static field's gateway", gateway(), onLink, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forget();
    const Connectivity got = testConnectivity(sandboxConfig(true, c.gw));
    EXPECT_EQ(got.gwOK, c.want.gwOK);
    EXPECT_EQ(got.inetOK, c.want.inetOK);
    std::vector<std::string> want = c.calls;
    if (want.empty()) {
      want = pings(c.gw, c.want);
      want.insert(want.begin(), "ip route show default");
    }
    EXPECT_EQ(ran(), want);
  }
}

TEST_F(NetworkCheck, FirstDefaultRouteCounts) {
  struct Case {
    std::string name;
    int silentMetric;
    int gatewayMetric;
    std::string pinged;
    Connectivity want;
  };
  const Case cases[] = {
      {"silent router listed first", 10, 20, "10.99.0.50", {false, false}},
      {"sandbox gateway listed first", 20, 10, gateway(), viaGateway()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)RunCombined("ip", {"route", "flush", "exact", "0.0.0.0/0"});
    ip({"route", "add", "default", "via", "10.99.0.50", "dev", uplink(), "metric", std::to_string(c.silentMetric)});
    ip({"route", "add", "default", "via", gateway(), "dev", uplink(), "metric", std::to_string(c.gatewayMetric)});
    forget();
    const Connectivity got = testConnectivity(sandboxConfig(true, ""));
    EXPECT_EQ(got.gwOK, c.want.gwOK);
    EXPECT_EQ(got.inetOK, c.want.inetOK);
    std::vector<std::string> want = pings(c.pinged, c.want);
    want.insert(want.begin(), "ip route show default");
    EXPECT_EQ(ran(), want);
  }
}

TEST_F(NetworkCheck, ApplyAndTestPutsTheSettingsIntoEffectFirst) {
  struct Case {
    std::string name;
    Config cfg;
    std::string netplan;
  };
  const Case cases[] = {
      {"static", sandboxConfig(false, gateway()),
       "network:\n  version: 2\n  ethernets:\n    eth0:\n"
       "      addresses:\n        - 10.99.0.2/24\n"
       "      routes:\n        - to: default\n          via: 10.99.0.1\n"
       "      nameservers:\n        addresses: [1.1.1.1]\n"
       "      dhcp4: false\n      dhcp6: false\n"},
      {"dhcp", sandboxConfig(true, ""),
       "network:\n  version: 2\n  ethernets:\n    eth0:\n      dhcp4: true\n      dhcp6: false\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(WriteFile(SandboxState() + "/calls.log", "", 0644));
    const Connectivity got = applyAndTestNetwork(c.cfg);
    EXPECT_EQ(got.gwOK, viaGateway().gwOK);
    EXPECT_EQ(got.inetOK, viaGateway().inetOK);
    EXPECT_EQ(SandboxCalls(), std::vector<std::string>{"netplan apply"});
    EXPECT_EQ(ReadFile(paths::kWizardNetplan.path), c.netplan);
  }
}

TEST_F(NetworkCheck, ApplyAndTestReportsNothingReachableWhenTheSettingsFail) {
  ASSERT_FALSE(WriteFile(SandboxState() + "/fail/netplan.apply", "boom\n", 0644));
  const Connectivity got = applyAndTestNetwork(sandboxConfig(false, gateway()));
  EXPECT_FALSE(got.gwOK);
  EXPECT_FALSE(got.inetOK);
  EXPECT_EQ(ran(), std::vector<std::string>{});  // neither ip nor ping ran
}

TEST_F(NetworkCheck, DhcpWaitsForTheLeasesDefaultRoute) {
  ip({"route", "del", "default"});
  const auto start = Clock::now();
  std::thread lease([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    (void)RunCombined("ip", {"route", "add", "default", "via", gateway(), "dev", uplink()});
  });
  const Connectivity got = applyAndTestNetwork(sandboxConfig(true, ""));
  const auto waited = Clock::now() - start;
  lease.join();

  EXPECT_EQ(got.gwOK, viaGateway().gwOK);
  EXPECT_EQ(got.inetOK, viaGateway().inetOK);
  EXPECT_GE(waited, std::chrono::milliseconds(1500));
  EXPECT_LT(waited, std::chrono::seconds(9));
}

TEST_F(NetworkCheck, WaitGivesUpAfterTenSecondsAndASettledNetworkNeverWaits) {
  ip({"route", "del", "default"});
  forget();

  // The static gateway stays on-link: one look at the route, so no pause after it.
  waitForNetwork(sandboxConfig(false, gateway()));
  EXPECT_EQ(ran(), std::vector<std::string>{"ip route get " + gateway()});

  // No lease brings a default route: every look finds none, at most one per pause.
  forget();
  const auto start = Clock::now();
  waitForNetwork(sandboxConfig(true, ""));
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(10));
  EXPECT_LT(waited, kGaveUp);
  const auto calls = ran();
  EXPECT_GE(calls.size(), 2u);
  EXPECT_LE(calls.size(), 10000u / 150 + 1);
  EXPECT_EQ(calls, std::vector<std::string>(calls.size(), "ip route show default"));
}

// networkd puts a new static address beside the old one of the same network, then takes
// the old one away, and the kernel may take the new one with it: until the new address is
// the source towards the gateway, a ping could leave from an address about to vanish.
TEST_F(NetworkCheck, StaticWaitsUntilItsAddressIsTheSourceTowardsTheGateway) {
  const std::string old = env("KORVANE_SANDBOX_ADDRESS", "10.99.0.2/24");
  const std::string fresh = "10.99.0.42/24";
  ip({"addr", "add", fresh, "dev", uplink()});
  Config cfg = sandboxConfig(false, gateway());
  cfg.IPAddress = fresh;

  const auto start = Clock::now();
  std::thread backend([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    (void)RunCombined("ip", {"addr", "del", old, "dev", uplink()});
    (void)RunCombined("ip", {"addr", "replace", fresh, "dev", uplink()});
    (void)RunCombined("ip", {"route", "replace", "default", "via", gateway(), "dev", uplink()});
  });
  waitForNetwork(cfg);
  const auto waited = Clock::now() - start;
  backend.join();

  EXPECT_GE(waited, std::chrono::milliseconds(1500));  // not while the old address was the source
  EXPECT_LT(waited, kGaveUp);
  EXPECT_NE(RunOutput("ip", {"route", "get", gateway()}).value.find(" src 10.99.0.42 "), std::string::npos);
  const Connectivity got = testConnectivity(cfg);
  EXPECT_EQ(got.gwOK, viaGateway().gwOK);
  EXPECT_EQ(got.inetOK, viaGateway().inetOK);
  (void)RunCombined("ip", {"addr", "del", fresh, "dev", uplink()});
}

// netplan/settle: apply returns while the link is still bare, as networkd or
// NetworkManager leave it for a moment; the test must wait for what was applied.
TEST_F(NetworkCheck, TestWaitsForTheAddressAndRouteTheBackendBringsBack) {
  struct Case {
    std::string name;
    Config cfg;
  };
  const Case cases[] = {
      {"static", sandboxConfig(false, gateway())},
      {"dhcp", sandboxConfig(true, "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetState("netplan/settle", "2\n");
    forget();
    const auto start = Clock::now();
    const Connectivity got = applyAndTestNetwork(c.cfg);
    const auto waited = Clock::now() - start;

    EXPECT_EQ(got.gwOK, viaGateway().gwOK);
    EXPECT_EQ(got.inetOK, viaGateway().inetOK);
    EXPECT_GE(waited, std::chrono::seconds(2));  // nothing was pinged on the bare link
    expectProbesThenPings(gateway(), viaGateway());
    EXPECT_NE(RunOutput("ip", {"-4", "addr", "show", "dev", uplink()}).value.find(
                  "inet " + env("KORVANE_SANDBOX_ADDRESS", "10.99.0.2/24")),
              std::string::npos)
        << ReadFile(SandboxState() + "/netplan/settle.log").value_or("(the stand-in left no log)");
  }
}

TEST_F(NetworkCheck, AnAddressThatNeverComesBackIsAnUnreachableGatewayAfterTenSeconds) {
  SetState("netplan/settle", "never\n");
  const auto start = Clock::now();
  const Connectivity got = applyAndTestNetwork(sandboxConfig(false, gateway()));
  const auto waited = Clock::now() - start;

  EXPECT_FALSE(got.gwOK);
  EXPECT_FALSE(got.inetOK);
  EXPECT_TRUE(got.applyError.empty()) << got.applyError;
  EXPECT_GE(waited, std::chrono::seconds(10));
  EXPECT_LT(waited, kGaveUp);
  // The bare link never had a route to look up; ping runs once, as without the wait.
  EXPECT_EQ(ran(), pings(gateway(), {false, false}));
}

// A real unbound on 127.0.0.1 cut off from the internet answers the probe at once (with
// a refusal, which counts); an address where nothing listens, and one behind the
// gateway that has no route, stay silent.
TEST_F(NetworkCheck, DNSServersAnswerOrStaySilent) {
  korvane::testing::PutFile("/etc/unbound/unbound.conf",
                            ReadFile(std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/show/unbound.conf").value_or(""));
  ASSERT_TRUE(RunCombined("systemctl", {"start", "unbound"}).ok());
  ASSERT_TRUE(korvane::testing::PollUntil(
      [] { return RunOutput("dig", {"@127.0.0.1", "gw.korvane.test", "+short", "+time=1", "+tries=1"}).value == "10.99.0.1"; },
      std::chrono::seconds(60)));

  std::vector<std::string> silent = silentDNSServers({"127.0.0.1", "127.0.0.2", "192.0.2.53", "kein-server"}, kDNSProbeBound);
  std::sort(silent.begin(), silent.end());
  EXPECT_EQ(silent, (std::vector<std::string>{"127.0.0.2", "192.0.2.53", "kein-server"}));

  // The test asks DNS 1 and DNS 2 in static mode, and nobody in DHCP mode.
  Config cfg = sandboxConfig(false, gateway());
  cfg.DNS1 = "127.0.0.1";
  cfg.DNS2 = "127.0.0.2";
  Connectivity got = testConnectivity(cfg);
  EXPECT_TRUE(got.dnsAsked);
  EXPECT_EQ(got.dnsSilent, std::vector<std::string>{"127.0.0.2"});
  EXPECT_FALSE(got.dnsOK());
  cfg.DNS2.clear();
  got = testConnectivity(cfg);
  EXPECT_TRUE(got.dnsOK());
  EXPECT_EQ(got.gwOK, viaGateway().gwOK);
  cfg.DHCP = true;
  got = testConnectivity(cfg);
  EXPECT_FALSE(got.dnsAsked);
  EXPECT_TRUE(RunCombined("systemctl", {"stop", "unbound"}).ok());
}

// After a DHCP run the engine reports the address the lease gave, for the GUI link.
TEST(Interfaces, HeldIPv4AddressSkipsLinkLocalAndIPv6) {
  const auto iface = [](std::string name, std::vector<std::string> addresses) {
    NetInterface held;
    held.name = std::move(name);
    held.addresses = std::move(addresses);
    return held;
  };
  const std::vector<NetInterface> system = {
      iface("lo", {"127.0.0.1/8"}),
      iface("eth0", {"169.254.7.7/16", "10.99.0.57/24", "fe80::1/64"}),
      iface("eth1", {"fe80::2/64"}),
  };
  EXPECT_EQ(heldIPv4Address(system, "eth0"), "10.99.0.57");
  EXPECT_EQ(heldIPv4Address(system, "eth1"), "");
  EXPECT_EQ(heldIPv4Address(system, "eth9"), "");
  const std::string address = env("KORVANE_SANDBOX_ADDRESS", "10.99.0.2/24");
  EXPECT_EQ(heldIPv4Address(ListInterfaces(), uplink()), address.substr(0, address.find('/')));
}

}  // namespace
}  // namespace korvane::setup
