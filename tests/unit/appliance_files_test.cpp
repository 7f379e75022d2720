/*
 * Pins the exact text of the configuration the appliance writes and the way it reads that text
 * back: the role file, keepalived.conf, netplan YAML and /etc/hosts. Most tests walk a table and
 * name the running case in a trace, so a failure points to its row. Expected files are spelled out
 * byte by byte, which means any change to a generator's wording or indentation has to be made here
 * too. Several tests feed a generator's output to the matching reader or rewriter, so both sides
 * must change together.
 */
#include "core/appliance_files.h"

#include "core/text.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(RoleFile, FormatIsThreeKeyValueLines) {
  EXPECT_EQ(FormatRoleFile("master", "192.168.1.10", "192.168.1.11"),
            "HA_ROLE=master\nHA_LOCAL_IP=192.168.1.10\nHA_PEER_IPS=192.168.1.11\n");
  const std::string noLocal = FormatRoleFile("backup", "", "10.0.0.1");
  EXPECT_EQ(noLocal, "HA_ROLE=backup\nHA_LOCAL_IP=\nHA_PEER_IPS=10.0.0.1\n");
  EXPECT_EQ(noLocal.size(), 35u + 6 + 0 + 8);  // fixed text plus the three values
}

TEST(RoleFile, ParseKeepsEveryLineWithEqualsInFileOrder) {
  using Lines = std::vector<RoleFileLine>;
  struct Case {
    std::string_view content;
    Lines want;
  };
  // Lines without an equals sign vanish, which is also why the "# comment" line does. A last line
  // without a line feed still counts, and "=x" yields an empty key rather than being dropped.
  const Case cases[] = {
      {"HA_ROLE=master\nHA_LOCAL_IP=10.0.0.2\nHA_PEER_IPS=10.0.0.3\n",
       {{"HA_ROLE", "master"}, {"HA_LOCAL_IP", "10.0.0.2"}, {"HA_PEER_IPS", "10.0.0.3"}}},
      {"HA_ROLE=backup\nHA_LOCAL_IP=\nHA_PEER_IPS=10.0.0.3",
       {{"HA_ROLE", "backup"}, {"HA_LOCAL_IP", ""}, {"HA_PEER_IPS", "10.0.0.3"}}},
      {"HA_ROLE=Master\n", {{"HA_ROLE", "Master"}}},                  // case kept
      {"HA_ROLE=master \n", {{"HA_ROLE", "master "}}},                // trailing blank kept
      {"HA_ROLE=master\r\n", {{"HA_ROLE", "master\r"}}},             // CR kept
      {" HA_ROLE = backup", {{" HA_ROLE ", " backup"}}},              // neither side trimmed
      {"# comment\nHA_ROLE=master\nnoequals\nOTHER=x\n", {{"HA_ROLE", "master"}, {"OTHER", "x"}}},
      {"HA_PEER_IPS=a=b\nno equals sign\n\n=x", {{"HA_PEER_IPS", "a=b"}, {"", "x"}}},  // split at the first "="
      {"HA_LOCAL_IP=1\nHA_LOCAL_IP=2", {{"HA_LOCAL_IP", "1"}, {"HA_LOCAL_IP", "2"}}},  // a doubled key twice
      {"\x01\x7f garbage\n\xff\xfe\n", {}},
      {"\n\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.content));
    EXPECT_EQ(ParseRoleFile(c.content).lines, c.want);
  }
}

TEST(RoleFile, FirstAndLastLineOfAKey) {
  // `first` is optional and `last` is a plain string on purpose: First can tell a missing key from
  // an empty value, while Last gives an empty string for both. Code that must know whether a key
  // exists has to use First.
  struct Case {
    std::string_view content;
    std::string_view key;
    std::optional<std::string> first;
    std::string last;
  };
  const Case cases[] = {
      {"HA_ROLE=backup\nHA_ROLE=master\n", kRoleKey, "backup", "master"},
      {"HA_LOCAL_IP=10.0.0.2\nHA_ROLE=master\nHA_LOCAL_IP=10.0.0.9\n", kLocalIPKey, "10.0.0.2", "10.0.0.9"},
      {"HA_ROLE=master\nHA_LOCAL_IP=10.0.0.2\nHA_PEER_IPS=10.0.0.3\n", kPeerIPsKey, "10.0.0.3", "10.0.0.3"},
      {"HA_ROLE=\n", kRoleKey, "", ""},                                   // present, empty
      {"HA_LOCAL_IP=10.0.0.2\n", kRoleKey, std::nullopt, ""},             // absent
      {" HA_ROLE=master\nHA_ROLE =master\nha_role=master\n", kRoleKey, std::nullopt, ""},  // keys compared exactly
      {"", kPeerIPsKey, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.content) + " / " + std::string(c.key));
    const RoleFile role = ParseRoleFile(c.content);
    EXPECT_EQ(role.First(c.key), c.first);
    EXPECT_EQ(role.Last(c.key), c.last);
  }
}

TEST(RoleFile, WhatTheWizardWritesReadsBack) {
  for (const std::string_view roleLower : {"master", "backup"}) {
    SCOPED_TRACE(std::string(roleLower));
    const RoleFile role = ParseRoleFile(FormatRoleFile(roleLower, "192.168.1.10", "192.168.1.11"));
    EXPECT_EQ(role.First(kRoleKey), std::string(roleLower));
    // Ties the written spelling to the constant that readers compare with: the lowercase "master"
    // must equal kMasterRole and "backup" must not.
    EXPECT_EQ(role.First(kRoleKey) == kMasterRole, roleLower == "master");
    EXPECT_EQ(role.Last(kLocalIPKey), "192.168.1.10");
    EXPECT_EQ(role.Last(kPeerIPsKey), "192.168.1.11");
  }
}

TEST(Keepalived, ActiveOnlyForTheStateWordActive) {
  struct Case {
    std::string_view state;
    bool active;
  };
  // Blanks and line ends around the word are ignored, but the rest must be the one word in lower
  // case. "activating" shows that a matching beginning is not enough, and the two-line input shows
  // that a matching first line is not either.
  const Case cases[] = {
      {"active", true},     {"active\n", true},    {" active \r\n", true}, {"inactive", false},
      {"activating", false}, {"Active", false},     {"failed", false},     {"unknown", false},
      {"active\nactive", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.state));
    EXPECT_EQ(KeepalivedActive(c.state), c.active);
  }
}

// The shared starting point for the tests below, which copy it and change single fields. The
// password has a blank at both ends and one inside, so any trimming would show in the byte
// comparison.
KeepalivedConfig masterConfig() {
  return {"MASTER", "eth0", 200, "192.168.1.10", "192.168.1.11", " geheim pass ", "203.0.113.100", "24"};
}

TEST(Keepalived, MasterConfigurationByteForByte) {
  // The two blanks after auth_pass are the one behind the keyword and the first of the password
  // itself. Address and prefix length are separate fields and are joined by a slash in the last
  // block.
  const std::string want =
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
      "    unicast_src_ip 192.168.1.10\n"
      "    unicast_peer {\n"
      "        192.168.1.11\n"
      "    }\n"
      "\n"
      "    authentication {\n"
      "        auth_type PASS\n"
      "        auth_pass  geheim pass \n"
      "    }\n"
      "\n"
      "    virtual_ipaddress {\n"
      "        203.0.113.100/24\n"
      "    }\n"
      "}\n";
  EXPECT_EQ(FormatKeepalivedConf(masterConfig()), want);
}

TEST(Keepalived, BackupWithoutLocalAddress) {
  KeepalivedConfig config = masterConfig();
  config.role = "BACKUP";
  config.priority = 100;
  config.localIP = "";
  // The indices below count lines from zero, so they hold only while the template keeps its line
  // order. The size is asserted first because a shorter result would make them read past the end.
  const auto lines = Split(FormatKeepalivedConf(config), '\n');
  ASSERT_EQ(lines.size(), 29u);  // 28 lines, each ended by a line feed
  EXPECT_EQ(lines[1], "    router_id KORVANE_BACKUP");
  EXPECT_EQ(lines[7], "    state BACKUP");
  EXPECT_EQ(lines[10], "    priority 100");
  EXPECT_EQ(lines[14], "    unicast_src_ip ");  // ends in the blank after the keyword
  EXPECT_EQ(lines[28], "");
}

TEST(Keepalived, ValuesAreInsertedVerbatim) {
  KeepalivedConfig config = masterConfig();
  config.password = "100%s";  // a placeholder in a value is not filled again
  // The search text includes the indentation and the line feed, so it proves the value ends right
  // there and nothing was added to it or taken from it.
  EXPECT_NE(FormatKeepalivedConf(config).find("        auth_pass 100%s\n"), std::string::npos);
}

TEST(Keepalived, DemoteTurnsMasterIntoBackup) {
  const std::string demoted = DemoteKeepalivedConf(FormatKeepalivedConf(masterConfig()));
  const auto lines = Split(demoted, '\n');
  EXPECT_EQ(lines[1], "    router_id KORVANE_MASTER");  // only "state MASTER" is replaced
  EXPECT_EQ(lines[7], "    state BACKUP");
  EXPECT_EQ(lines[10], "    priority 90");
  // "MASTER" and "BACKUP" are both six characters long, so the only change in length comes from
  // the priority: 200 becomes 90, one byte less.
  EXPECT_EQ(demoted.size(), FormatKeepalivedConf(masterConfig()).size() - 1);
}

TEST(Keepalived, VirtualAddressesBetweenBlockAndClosingBrace) {
  struct Case {
    std::string_view conf;
    std::vector<std::string> want;
  };
  // In the first case the blank line is skipped, the outer blanks of each entry are cut and "dev
  // eth1" stays part of its entry. The address in the block named "other" must not appear, which
  // shows that reading stops at the first closing brace.
  const Case cases[] = {
      {"vrrp_instance VI_1 {\n    virtual_ipaddress {\n        10.0.0.100/24\n\n  10.0.0.101/24 dev eth1 \n    }\n"
       "    other {\n        1.2.3.4\n    }\n}\n",
       {"10.0.0.100/24", "10.0.0.101/24 dev eth1"}},
      {"virtual_ipaddress {\n10.0.0.100/24\n", {"10.0.0.100/24"}},  // unclosed: up to the end
      {"virtual_ipaddress{\n10.0.0.100/24\n}\n", {}},                // the opening line must match exactly
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.conf));
    EXPECT_EQ(KeepalivedVirtualAddresses(c.conf), c.want);
  }
  // Reads the generator's own output, so a change to the opening line or the indentation of the
  // block cannot silently leave the reader with no addresses.
  EXPECT_EQ(KeepalivedVirtualAddresses(FormatKeepalivedConf(masterConfig())),
            (std::vector<std::string>{"203.0.113.100/24"}));
}

TEST(Netplan, FormsByteForByte) {
  struct Case {
    std::string name;
    std::string got;
    std::string_view want;
  };
  // NetplanDnsList makes the text between the square brackets and leaves out an empty second
  // server, so one server gives no trailing comma. Quoting is decided for each address: in the
  // "ipv6 dns" case "::1" is quoted while 2001:db8::53 beside it stays plain.
  const Case cases[] = {
      {"dhcp", NetplanDHCP("eth0"),
       "network:\n  version: 2\n  ethernets:\n    eth0:\n      dhcp4: true\n      dhcp6: false\n"},
      {"static one dns", NetplanStatic("ens18", "192.168.1.10/24", "192.168.1.1", NetplanDnsList("1.1.1.1", "")),
       "network:\n  version: 2\n  ethernets:\n    ens18:\n      addresses:\n        - 192.168.1.10/24\n"
       "      routes:\n        - to: default\n          via: 192.168.1.1\n      nameservers:\n"
       "        addresses: [1.1.1.1]\n      dhcp4: false\n      dhcp6: false\n"},
      {"static two dns", NetplanStatic("ens18", "192.168.1.10/24", "192.168.1.1", NetplanDnsList("1.1.1.1", "8.8.8.8")),
       "network:\n  version: 2\n  ethernets:\n    ens18:\n      addresses:\n        - 192.168.1.10/24\n"
       "      routes:\n        - to: default\n          via: 192.168.1.1\n      nameservers:\n"
       "        addresses: [1.1.1.1, 8.8.8.8]\n      dhcp4: false\n      dhcp6: false\n"},
      {"address", NetplanAddress("eth0", "10.0.0.5/24"),
       "network:\n  version: 2\n  ethernets:\n    eth0:\n      addresses:\n        - 10.0.0.5/24\n      dhcp4: false\n"},
      {"gateway", NetplanGateway("eth0", "10.0.0.1"),
       "network:\n  version: 2\n  ethernets:\n    eth0:\n      routes:\n        - to: default\n          via: 10.0.0.1\n"},
      {"dns", NetplanDNS("eth0", NetplanDnsList("1.1.1.1", "9.9.9.9")),
       "network:\n  version: 2\n  ethernets:\n    eth0:\n      nameservers:\n        addresses: [1.1.1.1, 9.9.9.9]\n"},
      // A ":" at either end of an address would read as a mapping: such addresses are quoted.
      {"ipv6 address", NetplanAddress("eth0", "::1/128"),
       "network:\n  version: 2\n  ethernets:\n    eth0:\n      addresses:\n        - \"::1/128\"\n      dhcp4: false\n"},
      {"ipv6 gateway", NetplanGateway("eth0", "fe80::"),
       "network:\n  version: 2\n  ethernets:\n    eth0:\n      routes:\n        - to: default\n          via: \"fe80::\"\n"},
      {"ipv6 dns", NetplanDNS("eth0", NetplanDnsList("::1", "2001:db8::53")),
       "network:\n  version: 2\n  ethernets:\n    eth0:\n      nameservers:\n        addresses: [\"::1\", 2001:db8::53]\n"},
      {"static ipv6", NetplanStatic("eth0", "2001:db8::5/64", "fe80::", NetplanDnsList("2001:db8::53", "::")),
       "network:\n  version: 2\n  ethernets:\n    eth0:\n      addresses:\n        - 2001:db8::5/64\n"
       "      routes:\n        - to: default\n          via: \"fe80::\"\n      nameservers:\n"
       "        addresses: [2001:db8::53, \"::\"]\n      dhcp4: false\n      dhcp6: false\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
  // Fixed text lengths: 78 bytes plus the name for DHCP, 200 plus the values for static.
  EXPECT_EQ(NetplanDHCP("").size(), 78u);
  // With empty values only the fixed lines remain: 35 for the head, 6 for the interface line, 17 +
  // 11 for the address, 14 + 22 + 16 for the route, 19 + 22 for the name servers and 19 + 19 for
  // the two dhcp lines, 200 in all.
  EXPECT_EQ(NetplanStatic("", "", "", "").size(), 200u);
}

// Usual names stay as they are (the forms above are byte for byte today's); any other
// name becomes one double-quoted YAML scalar that cannot end the key or start another.
TEST(Netplan, InterfaceKeyQuotesOnlyWhatYamlNeeds) {
  struct Case {
    std::string_view name;
    std::string_view key;
  };
  const Case cases[] = {
      {"eth0", "eth0"},
      {"enp0s31f6", "enp0s31f6"},
      {"br-lan", "br-lan"},
      {"bond0.100", "bond0.100"},
      {"wg_0", "wg_0"},
      {"-x", "\"-x\""},
      {"a#b", "\"a#b\""},
      {"x: {y", "\"x: {y\""},
      {"q\"uo\\te", "\"q\\\"uo\\\\te\""},
      {"nl\nkey", "\"nl\\x0akey\""},
      {"esc\033]0;t\007", "\"esc\\x1b]0;t\\x07\""},
      {"del\x7f", "\"del\\x7f\""},
      {"c1\xc2\x85", "\"c1\\u0085\""},
      {"bad\xff", "\"bad\\xff\""},
      {"grün", "\"grün\""},
      {"ls\u2028ps\u2029", "\"ls\\u2028ps\\u2029\""},
      {"bom\uFEFF", "\"bom\\ufeff\""},
      {"nc\xEF\xBF\xBE\xEF\xBF\xBF", "\"nc\\ufffe\\uffff\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(NetplanInterfaceKey(c.name), c.key);
    // Checks the key in place as well, so a generator that inserted the raw name instead of the
    // quoted key would fail here.
    EXPECT_EQ(NetplanDHCP(c.name),
              "network:\n  version: 2\n  ethernets:\n    " + std::string(c.key) + ":\n      dhcp4: true\n      dhcp6: false\n");
  }
}

TEST(Netplan, AddressTextHoldsNothingButAddressCharacters) {
  for (const std::string_view good : {"10.0.0.5/24", "2001:db8::1", "::ffff:10.0.0.1/128", "10.99.0.2"}) {
    SCOPED_TRACE(std::string(good));
    EXPECT_TRUE(IsAddressText(good));
  }
  // These inputs would end a YAML list or value early, start a comment or add a line if they were
  // pasted into the netplan text. The zone in "fe80::1%eth0" is refused too, and so is the empty
  // text.
  for (const std::string_view bad : {"", "1.1.1.1, 8.8.8.8", "1.1.1.1]", "10.0.0.1\n      dhcp4: true", "10.0.0.1 #",
                                     "fe80::1%eth0", "x"}) {
    SCOPED_TRACE(std::string(bad));
    EXPECT_FALSE(IsAddressText(bad));
  }
}

// Each character that quotes, opens or closes a block, starts a comment or escapes in
// keepalived's syntax, and every kind of blank, is refused wherever it stands.
TEST(Keepalived, WordsRefuseEverySyntaxCharacter) {
  // Characters that look special but do not count as syntax here stay allowed, among them the
  // semicolon, the dollar sign, the percent sign and letters outside ASCII.
  for (const std::string_view good : {"geheim", "Sehr-geheim_2024", "pa;ss=wd", "100%s", "$NAME@x~(1,2)", "Grüße€"}) {
    SCOPED_TRACE(std::string(good));
    EXPECT_TRUE(IsKeepalivedWord(good));
  }
  // Fifteen characters, each tried at the start, in the middle and at the end, give 45 refusals. A
  // check that looked only at the ends of a word would fail on the middle form.
  for (const char c : std::string_view(" \t\n\r\v\f\"'{}#!\\\x7f\x01")) {
    for (const std::string& bad : {std::string(1, c) + "geheim1", "geh" + std::string(1, c) + "eim1", "geheim1" + std::string(1, c)}) {
      // PrintToString escapes control characters, so a failing case stays readable in the test
      // output.
      SCOPED_TRACE(::testing::PrintToString(bad));
      EXPECT_FALSE(IsKeepalivedWord(bad));
    }
  }
  EXPECT_FALSE(IsKeepalivedWord(""));
}

TEST(Keepalived, CheckNamesTheFirstValueThatIsNoWord) {
  const KeepalivedConfig good{"MASTER", "eth0", 200, "10.0.0.2", "10.0.0.3", "geheim", "10.0.0.100", "24"};
  EXPECT_FALSE(CheckKeepalivedConfig(good));
  KeepalivedConfig noLocal = good;
  // An empty local address is allowed, matching the generator test that leaves it out; the table
  // below shows that an empty peer address is not.
  noLocal.localIP = "";
  EXPECT_FALSE(CheckKeepalivedConfig(noLocal));
  struct Case {
    std::string field;
    KeepalivedConfig config;
  };
  // Takes a pointer to a string member and changes only that field in a copy of the good
  // configuration, so each case has exactly one bad value and the message can name just that one.
  const auto with = [&](auto member, std::string value) {
    KeepalivedConfig config = good;
    config.*member = std::move(value);
    return config;
  };
  const Case cases[] = {
      {"Interface", with(&KeepalivedConfig::interface, "eth0 }")},
      {"Lokale IP", with(&KeepalivedConfig::localIP, "10.0.0.2\n}")},
      {"Peer-IP", with(&KeepalivedConfig::peerIP, "")},
      {"VRRP-Passwort", with(&KeepalivedConfig::password, "geheim}}")},
      {"Virtual IP", with(&KeepalivedConfig::vipAddress, "10.0.0.100 #")},
      {"Präfixlänge", with(&KeepalivedConfig::vipPrefix, "24\n    }")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    const Status err = CheckKeepalivedConfig(c.config);
    // A set Status carries an error and an empty one means success, so this has to stop the test
    // before the message is read through it.
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "keepalived.conf: " + c.field + " enthält Zeichen, die die Konfiguration verändern");
  }
}

TEST(Hosts, SetupRewrite) {
  struct Case {
    std::string name;
    std::optional<std::string> current;
    std::string_view want;
  };
  // An existing entry is replaced where it stands and the lines around it stay. Without one, a
  // line feed and the entry are appended with no line feed after it; content that already ends in
  // a line feed therefore gets a blank line in between, and empty content starts with one. A
  // missing file gives a fresh two-line file instead.
  const Case cases[] = {
      {"unreadable", std::nullopt, "127.0.0.1\tlocalhost\n127.0.1.1\tweb-01\n"},
      {"entry and final newline", "127.0.0.1 localhost\n127.0.1.1 old old.local\n::1 ip6\n",
       "127.0.0.1 localhost\n127.0.1.1\tweb-01\n::1 ip6\n"},
      {"two entries and 127.0.1.10", "127.0.1.1 a\n127.0.1.10 b\n127.0.1.1\tc",
       "127.0.1.1\tweb-01\n127.0.1.1\tweb-01\n127.0.1.1\tweb-01"},
      {"no entry, final newline", "127.0.0.1 localhost\n", "127.0.0.1 localhost\n\n127.0.1.1\tweb-01"},
      {"no entry, no final newline", "127.0.0.1 localhost", "127.0.0.1 localhost\n127.0.1.1\tweb-01"},
      {"empty", "", "\n127.0.1.1\tweb-01"},
      {"indented entry is not ours", " 127.0.1.1 x\n", " 127.0.1.1 x\n\n127.0.1.1\tweb-01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RewriteHostsForSetup(c.current, "web-01"), c.want);
  }
}

TEST(Hosts, ShellRewriteOnlyReplaces) {
  struct Case {
    std::string name;
    std::string_view current;
    std::string_view want;
  };
  // Unlike the setup variant, a file without the entry comes back unchanged, even when it is
  // empty. The replaced line loses its carriage return with the rest of its old text, while the
  // untouched line after it keeps its own.
  const Case cases[] = {
      {"entry", "127.0.0.1 localhost\n127.0.1.1 old old.local\n", "127.0.0.1 localhost\n127.0.1.1\tnew\n"},
      {"no entry", "127.0.0.1 localhost\n", "127.0.0.1 localhost\n"},
      {"crlf line", "127.0.1.1 old\r\nx\r\n", "127.0.1.1\tnew\nx\r\n"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RewriteHostsForShell(c.current, "new"), c.want);
  }
}

}  // namespace
}  // namespace korvane
