// The configuration view's pure parts: sections from a snapshot, their bytes, interface
// modes, diff colours, and the support bundle's cut of the journal.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "shell/commands/configuration.h"
#include "shell/commands/execute_support.h"

namespace korvane::commands {
namespace {

// A file that was read, with its error text empty; the unreadable case further down fills in the
// state and the error by hand.
ConfigFile present(std::string content) { return {ConfigFile::State::kPresent, std::move(content), ""}; }

TEST(ConfigurationView, NetplanModes) {
  struct Case {
    std::string_view name;
    std::string_view yaml;
    std::vector<std::pair<std::string, std::string>> want;
  };
  const Case cases[] = {
      {"wizard DHCP form", "network:\n  version: 2\n  ethernets:\n    eth0:\n      dhcp4: true\n      dhcp6: false\n",
       {{"eth0", "DHCP"}}},
      {"wizard static form",
       "network:\n  version: 2\n  ethernets:\n    eth0:\n      addresses:\n        - 192.168.1.10/24\n      routes:\n"
       "        - to: default\n          via: 192.168.1.1\n      nameservers:\n        addresses: [1.1.1.1]\n"
       "      dhcp4: false\n      dhcp6: false\n",
       {{"eth0", "statisch (192.168.1.10/24)"}}},
      {"several kinds, flow list, both",
       "network:\n  ethernets:\n    eth0: {dhcp4: true}\n    eth1:\n      addresses: [10.0.0.1/8, \"fd00::1/64\"]\n"
       "      dhcp4: yes\n  vlans:\n    vlan10:\n      id: 10\n  wifis:\n    wlan0:\n      dhcp6: true\n",
       {{"eth0", "ohne Adresse"},
        {"eth1", "DHCP + statisch (10.0.0.1/8, \"fd00::1/64\")"},
        {"vlan10", "ohne Adresse"},
        {"wlan0", "DHCPv6"}}},
      {"a list at the key's own indentation", "network:\n  ethernets:\n    eth0:\n      addresses:\n      - 10.1.1.1/24\n",
       {{"eth0", "statisch (10.1.1.1/24)"}}},
      {"no interfaces", "network:\n  version: 2\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A vector of pairs and not a map, so the interfaces must also come in the order of the file.
    EXPECT_EQ(netplanModes(c.yaml), c.want);
  }
}

TEST(ConfigurationView, SectionsShowEachFileMaskedOrItsState) {
  ConfigSnapshot snapshot;
  snapshot.files["/etc/hostname"] = present("fw-01\n");
  snapshot.files["/etc/hosts"] = present("127.0.0.1 localhost\n127.0.1.1 fw-01\n::1 ip6-localhost\n");
  snapshot.files["/etc/localtime"] = present("Europe/Berlin\n");
  // Of these three lines only the active pool line is shown; the comment and makestep are dropped.
  snapshot.files["/etc/chrony/chrony.conf"] = present("# pool 2.debian.pool.ntp.org iburst\npool ntp.example iburst\nmakestep 1 3\n");
  snapshot.files["/etc/netplan/01-korvane.yaml"] =
      present("network:\n  ethernets:\n    eth0:\n      dhcp4: true\n");
  snapshot.files["/etc/keepalived/keepalived.conf"] = {ConfigFile::State::kUnreadable, "", "Permission denied"};
  snapshot.files["/etc/korvane/.setup-complete"] = present("");
  // Only the presence of this file may be shown. It gets content here so that a view printing it
  // would fail the comparison.
  snapshot.files["/etc/korvane/.initial-admin-password"] = present("$2a$10$hash");
  // The version is the first line that is not blank, with its indentation removed, so "build 7"
  // does not appear.
  snapshot.files["/opt/korvane/.version"] = present("\n  1.4.2\nbuild 7\n");
  // The secret has ten characters but is shown as eight asterisks, so the mask does not give away
  // the length. TZ beside it passes unchanged.
  snapshot.files["/opt/korvane/.env"] = present("TZ=UTC\nJWT_SECRET=EnvSecret1\n");

  const std::vector<ViewSection> sections = configurationView(snapshot);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& s : sections) got.emplace_back(s.path, sectionText(s));
  // ha.conf and os-version were never put into the snapshot and still get a section saying so. The
  // netplan section starts with the mode line from netplanModes, then an empty line, then the file
  // itself.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"/etc/hostname", "fw-01\n"},
      {"/etc/hosts", "127.0.1.1 fw-01\n"},
      {"/etc/localtime", "Europe/Berlin\n"},
      {"/etc/chrony/chrony.conf", "pool ntp.example iburst\n"},
      {"/etc/netplan/01-korvane.yaml", "eth0: DHCP\n\nnetwork:\n  ethernets:\n    eth0:\n      dhcp4: true\n"},
      {"/etc/keepalived/keepalived.conf", "nicht lesbar: Permission denied\n"},
      {"/etc/korvane/ha.conf", "nicht vorhanden\n"},
      {"/etc/korvane/.setup-complete", "Status: vorhanden\n"},
      {"/etc/korvane/.initial-admin-password", "Status: vorhanden (wird nie angezeigt)\n"},
      {"/etc/korvane/os-version", "nicht vorhanden\n"},
      {"/opt/korvane/.version", "1.4.2\n"},
      {"/opt/korvane/.env", "TZ=UTC\nJWT_SECRET=********\n"},
  };
  // Comparing the whole list also catches a section that is missing, extra or out of place.
  EXPECT_EQ(got, want);
}

TEST(ConfigurationView, BytesOnTheTerminalAndPlain) {
  // The three kinds of line: text, a note, and a row whose label is the last field. The text
  // carries an escape byte, which must come out as "?" in both forms.
  const std::vector<ViewSection> sections = {
      {"/etc/hostname", {{ViewLine::Kind::kText, "fw\x1b[2J", ""}}, true},
      {"/etc/korvane/ha.conf", {{ViewLine::Kind::kNote, "nicht lesbar: Permission denied", ""}}, true},
      {"/etc/netplan/x.yaml", {{ViewLine::Kind::kRow, "DHCP", "eth0"}}, true},
  };
  // The rule character takes three bytes in UTF-8, so it is appended as a string; the constructor
  // that repeats a single char cannot do this.
  const std::string rule = [] {
    std::string r;
    for (int i = 0; i < 54; ++i) r += "─";
    return r;
  }();
  // The label "eth0:" is followed by 11 blanks, 5 + 11 = 16 columns. They stand after the colour
  // reset, so the escape codes do not count towards the width.
  EXPECT_EQ(formatView(sections, true),
            "\n\033[1m/etc/hostname\033[0m\n\033[2m" + rule + "\033[0m\n  fw?[2J\n" +
                "\n\033[1m/etc/korvane/ha.conf\033[0m\n\033[2m" + rule + "\033[0m\n  \033[2mnicht lesbar: Permission denied\033[0m\n" +
                "\n\033[1m/etc/netplan/x.yaml\033[0m\n\033[2m" + rule + "\033[0m\n  \033[36meth0:\033[0m           DHCP\n\n");
  // The same layout and padding without colour codes; replacing the escape byte does not depend on
  // the terminal flag.
  EXPECT_EQ(formatView(sections, false), "\n/etc/hostname\n" + rule + "\n  fw?[2J\n\n/etc/korvane/ha.conf\n" + rule +
                                             "\n  nicht lesbar: Permission denied\n\n/etc/netplan/x.yaml\n" + rule +
                                             "\n  eth0:           DHCP\n\n");
}

TEST(ConfigurationView, AnArchiveShowsWhatItHolds) {
  ConfigSnapshot archive;
  // This flag changes the list of sections: hostname, hosts, localtime and chrony no longer
  // appear, and a file the view has no fixed place for gets a section of its own.
  archive.fromArchive = true;
  archive.files["/etc/korvane/ha.conf"] = present("HA_ROLE=backup\n");
  archive.files["/etc/korvane/extra/notes"] = present("x\n");
  std::vector<std::string> paths;
  std::vector<bool> held;
  for (const auto& s : configurationView(archive)) {
    paths.push_back(s.path);
    held.push_back(s.held);
  }
  // With no netplan file present, the directory stands in its place. The extra notes file comes
  // after the fixed entries of /etc/korvane and before those of /opt.
  EXPECT_EQ(paths, (std::vector<std::string>{"/etc/netplan", "/etc/keepalived/keepalived.conf", "/etc/korvane/ha.conf",
                                             "/etc/korvane/.setup-complete", "/etc/korvane/.initial-admin-password",
                                             "/etc/korvane/os-version", "/etc/korvane/extra/notes", "/opt/korvane/.version",
                                             "/opt/korvane/.env"}));
  // Parallel to the paths above: only positions 2 and 6, the two files put into the archive, are
  // held.
  EXPECT_EQ(held, (std::vector<bool>{false, false, true, false, false, false, true, false, false}));
}

TEST(ConfigurationView, DiffColours) {
  // "---" and "+++" must be recognised before the single "-" and "+", or the file headers would
  // turn red and green. A context line passes without any codes, and an escape byte inside a line
  // becomes "?".
  const std::pair<std::string_view, std::string> cases[] = {
      {"--- a/etc/hostname", "\033[1m--- a/etc/hostname\033[0m"},
      {"+++ b/etc/hostname", "\033[1m+++ b/etc/hostname\033[0m"},
      {"@@ -1 +1 @@", "\033[36m@@ -1 +1 @@\033[0m"},
      {"-old\x1b]0;t", "\033[31m-old?]0;t\033[0m"},
      {"+new", "\033[32m+new\033[0m"},
      {" same", " same"},
  };
  for (const auto& [line, want] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(colourDiffLine(line), want);
  }
}

TEST(SupportBundle, TheJournalIsCutFromItsOldEndAtWholeLines) {
  struct Case {
    std::string_view text;
    std::size_t budget;
    std::string want;
    std::size_t dropped;
  };
  // The text has 9 bytes in lines of 2, 3 and 4. A budget of 7 holds exactly the last two lines
  // and drops 2 bytes. A budget of 6 would cut into "bb", so that line goes entirely: 4 bytes stay
  // and 5 are dropped. Kept and dropped bytes add up to 9 in each case.
  const Case cases[] = {
      {"a\nbb\nccc\n", 100, "a\nbb\nccc\n", 0},
      {"a\nbb\nccc\n", 4, "ccc\n", 5},
      {"a\nbb\nccc\n", 7, "bb\nccc\n", 2},
      {"a\nbb\nccc\n", 6, "ccc\n", 5},
      {"a\nbb\nccc\n", 0, "", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    const Cut cut = newestBytes(c.text, c.budget);
    EXPECT_EQ(cut.text, c.want);
    EXPECT_EQ(cut.dropped, c.dropped);
  }
}

}  // namespace
}  // namespace korvane::commands
