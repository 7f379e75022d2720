// The apply engine's pure pieces: roles, netplan file, VIP split, local address,
// keepalived values, connectivity lines and the password hash.

#include <crypt.h>
#include <net/if.h>

#include <gtest/gtest.h>

#include "setup-wizard/apply.h"

namespace korvane::setup {
namespace {

Config staticConfig() {
  Config cfg;
  cfg.Hostname = "web-01";
  cfg.Interface = "ens18";
  cfg.DHCP = false;
  cfg.IPAddress = "192.168.1.10/24";
  cfg.Gateway = "192.168.1.1";
  cfg.DNS1 = "1.1.1.1";
  cfg.DNS2 = "8.8.8.8";
  cfg.AdminPassword = "Sehr-geheim-2024";
  cfg.HAMode = HAMode::Master;
  cfg.VIP = "203.0.113.100/24";
  cfg.PeerIP = "192.168.1.11";
  cfg.HAPassword = "vrrp-pw1";
  return cfg;
}

TEST(RoleName, ByHAMode) {
  struct Case {
    HAMode mode;
    std::string_view want;
  };
  const Case cases[] = {{HAMode::Standalone, "STANDALONE"}, {HAMode::Master, "MASTER"}, {HAMode::Backup, "BACKUP"},
                        {HAMode{3}, ""}, {HAMode{-1}, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    EXPECT_EQ(roleName(c.mode), c.want);
  }
}

TEST(WizardNetplanFile, DhcpOrStaticFormByteForByte) {
  struct Case {
    std::string name;
    Config cfg;
    std::string want;
  };
  Config dhcp = staticConfig();
  dhcp.DHCP = true;
  Config oneDns = staticConfig();
  oneDns.DNS2 = "";
  const Case cases[] = {
      {"dhcp ignores the static fields", dhcp,
       "network:\n  version: 2\n  ethernets:\n    ens18:\n      dhcp4: true\n      dhcp6: false\n"},
      {"static with two dns servers", staticConfig(),
       "network:\n  version: 2\n  ethernets:\n    ens18:\n"
       "      addresses:\n        - 192.168.1.10/24\n"
       "      routes:\n        - to: default\n          via: 192.168.1.1\n"
       "      nameservers:\n        addresses: [1.1.1.1, 8.8.8.8]\n"
       "      dhcp4: false\n      dhcp6: false\n"},
      {"static with one dns server", oneDns,
       "network:\n  version: 2\n  ethernets:\n    ens18:\n"
       "      addresses:\n        - 192.168.1.10/24\n"
       "      routes:\n        - to: default\n          via: 192.168.1.1\n"
       "      nameservers:\n        addresses: [1.1.1.1]\n"
       "      dhcp4: false\n      dhcp6: false\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wizardNetplanFile(c.cfg), c.want);
  }
  EXPECT_EQ(wizardNetplanFile(dhcp).size(), 78u + 5);
  EXPECT_EQ(wizardNetplanFile(oneDns).size(), 200u + 5 + 15 + 11 + 7);
}

TEST(SplitVIP, TwoPartsOrWholeWithPrefix24) {
  struct Case {
    std::string_view vip;
    std::string address;
    std::string prefix;
  };
  const Case cases[] = {
      {"203.0.113.100/24", "203.0.113.100", "24"},
      {"10.0.0.100/16", "10.0.0.100", "16"},
      {"2001:db8::100/64", "2001:db8::100", "64"},
      {"203.0.113.100", "203.0.113.100", "24"},
      {"203.0.113.100/24/8", "203.0.113.100/24/8", "24"},
      {"203.0.113.100/", "203.0.113.100", ""},
      {"/24", "", "24"},
      {"", "", "24"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.vip));
    const VirtualAddress got = splitVIP(c.vip);
    EXPECT_EQ(got.address, c.address);
    EXPECT_EQ(got.prefix, c.prefix);
  }
}

NetInterface iface(std::string name, std::vector<std::string> addresses, unsigned flags = IFF_UP) {
  NetInterface i;
  i.name = std::move(name);
  i.flags = flags;
  i.addresses = std::move(addresses);
  return i;
}

TEST(LocalAddress, StaticAddressFirstThenTheInterfaceWalk) {
  const std::vector<NetInterface> appliance{
      iface("lo", {"127.0.0.1/8", "::1/128"}, IFF_UP | IFF_LOOPBACK),
      iface("ens18", {"10.99.0.2/24", "fe80::5054:ff:fe12:3456/64"}),
      iface("ens19", {"172.16.0.2/24"}),
  };
  struct Case {
    std::string name;
    bool dhcp;
    std::string ipAddress;
    std::vector<NetInterface> system;
    std::string want;
  };
  const Case cases[] = {
      {"static address wins", false, "192.168.1.10/24", appliance, "192.168.1.10"},
      {"static IPv6 in standard form", false, "2001:0db8::0010/64", appliance, "2001:db8::10"},
      {"dhcp walks the interfaces", true, "192.168.1.10/24", appliance, "10.99.0.2"},
      {"static without address walks", false, "", appliance, "10.99.0.2"},
      {"static address that does not parse walks", false, "192.168.1.10", appliance, "10.99.0.2"},
      {"interface without addresses is passed over", true,
       "", {iface("lo", {"127.0.0.1/8"}, IFF_UP | IFF_LOOPBACK), iface("ens18", {}), iface("ens19", {"172.16.0.2/24"})},
       "172.16.0.2"},
      {"an IPv6 address that comes first is taken", true, "",
       {iface("ens18", {"fe80::1/64", "10.0.0.2/24"})}, "fe80::1"},
      {"down interfaces count too", true, "", {iface("ens18", {"10.0.0.7/24"}, 0)}, "10.0.0.7"},
      {"loopback addresses are passed over", true, "",
       {iface("dummy0", {"127.0.0.2/8", "::1/128", "10.0.0.3/24"})}, "10.0.0.3"},
      {"unparsable texts are passed over", true, "", {iface("ens18", {"garbage", "10.0.0.9/24"})}, "10.0.0.9"},
      {"nothing found", true, "", {iface("lo", {"127.0.0.1/8"}, IFF_UP | IFF_LOOPBACK)}, ""},
      {"no interfaces", true, "", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Config cfg = staticConfig();
    cfg.DHCP = c.dhcp;
    cfg.IPAddress = c.ipAddress;
    EXPECT_EQ(localAddress(cfg, c.system), c.want);
  }
}

TEST(KeepalivedConfigFor, RolePriorityAndSplitVIP) {
  struct Case {
    HAMode mode;
    std::string vip;
    std::string role;
    int priority;
    std::string address;
    std::string prefix;
  };
  const Case cases[] = {
      {HAMode::Master, "203.0.113.100/24", "MASTER", 200, "203.0.113.100", "24"},
      {HAMode::Backup, "203.0.113.100/24", "BACKUP", 100, "203.0.113.100", "24"},
      {HAMode::Backup, "10.0.0.100", "BACKUP", 100, "10.0.0.100", "24"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    Config cfg = staticConfig();
    cfg.HAMode = c.mode;
    cfg.VIP = c.vip;
    cfg.HAPassword = " mit Blanks ";
    const KeepalivedConfig got = keepalivedConfigFor(cfg, "192.168.1.10");
    EXPECT_EQ(got.role, c.role);
    EXPECT_EQ(got.interface, "ens18");
    EXPECT_EQ(got.priority, c.priority);
    EXPECT_EQ(got.localIP, "192.168.1.10");
    EXPECT_EQ(got.peerIP, "192.168.1.11");
    EXPECT_EQ(got.password, " mit Blanks ");
    EXPECT_EQ(got.vipAddress, c.address);
    EXPECT_EQ(got.vipPrefix, c.prefix);
  }
}

TEST(KeepalivedConfigFor, BackupFileWithoutLocalAddress) {
  Config cfg = staticConfig();
  cfg.HAMode = HAMode::Backup;
  const std::string want =
      "global_defs {\n"
      "    router_id KORVANE_BACKUP\n"
      "    script_user root\n"
      "    enable_script_security\n"
      "}\n"
      "\n"
      "vrrp_instance VI_1 {\n"
      "    state BACKUP\n"
      "    interface ens18\n"
      "    virtual_router_id 51\n"
      "    priority 100\n"
      "    advert_int 1\n"
      "    nopreempt\n"
      "\n"
      "    unicast_src_ip \n"
      "    unicast_peer {\n"
      "        192.168.1.11\n"
      "    }\n"
      "\n"
      "    authentication {\n"
      "        auth_type PASS\n"
      "        auth_pass vrrp-pw1\n"
      "    }\n"
      "\n"
      "    virtual_ipaddress {\n"
      "        203.0.113.100/24\n"
      "    }\n"
      "}\n";
  EXPECT_EQ(FormatKeepalivedConf(keepalivedConfigFor(cfg, "")), want);
}

TEST(ConnectivityLogLine, ByResult) {
  struct Case {
    Connectivity result;
    std::string want;
  };
  const Case cases[] = {
      {{false, false}, "  ⚠ Gateway nicht erreichbar — Netzwerk prüfen nach Setup"},
      {{false, true}, "  ⚠ Gateway nicht erreichbar — Netzwerk prüfen nach Setup"},
      {{true, true}, "  ✓ Gateway erreichbar, Internet verfügbar"},
      {{true, false}, "  ✓ Gateway erreichbar (kein Internet — ggf. Proxy nötig)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(connectivityLogLine(c.result), c.want);
  }
}

// The stored hash, checked with libxcrypt itself; python3-bcrypt checks it in the sandbox.
bool hashMatches(const std::string& password, const std::string& hash) {
  crypt_data data{};
  const char* out = ::crypt_r(password.c_str(), hash.c_str(), &data);
  return out != nullptr && hash == out;
}

TEST(BcryptHash, Version2aCost10WithinSeventyTwoBytes) {
  struct Case {
    std::string name;
    std::string password;
  };
  const Case cases[] = {
      {"ascii", "Sehr-geheim-2024"},
      {"blanks at the ends", "  geheim mit Blanks  "},
      {"umlauts", "Pässwört-Übergröße"},
      {"empty", ""},
      {"72 bytes", std::string(72, 'x')},
      {"36 umlauts are 72 bytes", [] {
         std::string s;
         for (int i = 0; i < 36; ++i) s += "ä";
         return s;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto hash = bcryptHash(c.password);
    ASSERT_TRUE(hash.ok()) << hash.error->message;
    ASSERT_EQ(hash.value.size(), 60u);
    EXPECT_TRUE(hash.value.starts_with("$2a$10$")) << hash.value;
    EXPECT_EQ(hash.value.find_first_not_of("./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 7),
              std::string::npos);
    EXPECT_TRUE(hashMatches(c.password, hash.value));
    EXPECT_FALSE(hashMatches("!" + c.password, hash.value));
  }
}

TEST(BcryptHash, FreshSaltEachTime) {
  const auto first = bcryptHash("Sehr-geheim-2024");
  const auto second = bcryptHash("Sehr-geheim-2024");
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first.value, second.value);
  EXPECT_NE(first.value.substr(0, 29), second.value.substr(0, 29));
}

TEST(BcryptHash, RefusesWhatItCannotHashExactly) {
  struct Case {
    std::string name;
    std::string password;
    std::string want;
  };
  std::string umlauts37;
  for (int i = 0; i < 37; ++i) umlauts37 += "ä";
  const Case cases[] = {
      {"73 bytes", std::string(73, 'x'), "bcrypt: Passwort zu lang (max. 72 Bytes)"},
      {"37 umlauts are 74 bytes", umlauts37, "bcrypt: Passwort zu lang (max. 72 Bytes)"},
      {"NUL byte inside", std::string("geheim\0passwort", 15), "bcrypt: Passwort enthält ein NUL-Byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto hash = bcryptHash(c.password);
    ASSERT_FALSE(hash.ok());
    EXPECT_EQ(hash.error->message, c.want);
    EXPECT_EQ(hash.value, "");
  }
}

}  // namespace
}  // namespace korvane::setup
