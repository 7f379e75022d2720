/*
 * Checks Tab completion from the command tree up to the words offered for a typed line.
 * buildCompleter puts the interfaces into the tree while building it; buildLiveCompleter leaves a
 * placeholder that a lister passed to completionCandidates fills at each Tab. The tests compare
 * both ways and count the listings, so that a Tab reads the system only where it needs to. The
 * sources of those lists, a directory of interfaces and a store of backup archives, are tested on
 * temporary directories that each test creates and removes.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/completer.h"

namespace korvane::shell {
namespace {

using Words = std::vector<std::string>;

// Keeps the order of the nodes, so the comparisons below also fix the order in which words are
// offered.
Words words(const std::vector<CompletionNode>& nodes) {
  Words out;
  for (const auto& n : nodes) out.push_back(n.word);
  return out;
}

// Returns a reference into the tree, so the tree must outlive it. A missing word is recorded as a
// failure, and the parent is returned only because a reference has to refer to something; the
// checks after it then run on the wrong node.
const CompletionNode& child(const CompletionNode& parent, const std::string& word) {
  for (const auto& c : parent.children) {
    if (c.word == word) return c;
  }
  ADD_FAILURE() << "no child " << word << " under " << parent.word;
  return parent;
}

CompletionNode leaf(std::string w) { return {std::move(w), {}}; }

TEST(ShellCompleter, TreeAndItsInterfaceLists) {
  // Counts calls of the lister, to show when and how often the interfaces are read during the
  // build.
  int listed = 0;
  const CompletionNode root = buildCompleter([&] {
    ++listed;
    return Words{"ens3", "eth0"};
  });
  // Listed once each for set network, diagnose tcpdump and diag tcpdump.
  EXPECT_EQ(listed, 3);
  EXPECT_EQ(root.word, "");
  EXPECT_EQ(words(root.children),
            (Words{"show", "set", "execute", "diagnose", "sh", "diag", "help", "exit", "quit", "?"}));

  struct Case {
    Words path;
    Words children;
  };
  // Each path is followed by exact words, and an empty list means that nothing comes after it. The
  // "<archive>" entries stay placeholders even in this tree, because buildCompleter is given a
  // source for interfaces only.
  const Case cases[] = {
      {{"show"}, {"system", "network", "ha", "service", "firewall", "dns", "log", "certificate", "configuration"}},
      {{"show", "system"}, {"status", "version", "performance"}},
      {{"show", "network"}, {"interfaces", "routes", "arp"}},
      {{"show", "ha"}, {"status"}},
      {{"show", "service"}, {"status", "api", "ui", "waf", "haproxy", "angie", "crowdsec", "postgres", "redis"}},
      {{"show", "firewall"}, {"rules", "status"}},
      {{"show", "dns"}, {"status", "cache"}},
      {{"show", "log"}, {"system", "korvane", "waf", "haproxy", "angie", "crowdsec"}},
      {{"show", "certificate"}, {"status"}},
      {{"show", "configuration"}, {"<archive>", "diff"}},
      {{"show", "configuration", "diff"}, {"<archive>"}},
      {{"set"}, {"hostname", "network", "timezone", "ntp", "password"}},
      {{"set", "hostname"}, {}},
      {{"set", "network"}, {"ens3", "eth0"}},
      {{"set", "network", "ens3"}, {"address", "gateway", "dns", "dhcp", "mtu"}},
      {{"set", "network", "eth0"}, {"address", "gateway", "dns", "dhcp", "mtu"}},
      {{"set", "network", "eth0", "address"}, {}},
      {{"set", "timezone"}, {"Europe/Berlin", "Europe/Vienna", "Europe/Zurich", "UTC", "America/New_York",
                             "America/Los_Angeles", "Asia/Tokyo"}},
      {{"set", "ntp"}, {"server"}},
      {{"set", "password"}, {"admin"}},
      {{"execute"}, {"reboot", "shutdown", "system", "ha", "backup", "restore", "flush", "factory-reset", "support-bundle"}},
      {{"execute", "reboot"}, {}},
      {{"execute", "system"}, {"update"}},
      {{"execute", "system", "update"}, {"os", "app"}},
      {{"execute", "ha"}, {"failover"}},
      {{"execute", "backup"}, {"config"}},
      {{"execute", "restore"}, {"config"}},
      {{"execute", "flush"}, {"dns"}},
      {{"execute", "factory-reset"}, {}},
      {{"diagnose"}, {"ping", "traceroute", "nslookup", "port", "tcpdump", "top", "netstat", "speed"}},
      {{"diagnose", "tcpdump"}, {"ens3", "eth0", "any", "lo"}},
      {{"diagnose", "ping"}, {}},
      {{"sh"}, {"system", "network", "service", "ha"}},
      {{"sh", "system"}, {}},
      {{"diag"}, {"ping", "tcpdump"}},
      {{"diag", "tcpdump"}, {"ens3", "eth0", "any", "lo"}},
      {{"help"}, {"show", "set", "execute", "diagnose"}},
      {{"exit"}, {}},
      {{"quit"}, {}},
      {{"?"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.path));
    // A pointer, since it has to move down one level per word and a reference could not be set
    // anew.
    const CompletionNode* node = &root;
    for (const auto& w : c.path) node = &child(*node, w);
    EXPECT_EQ(words(node->children), c.children);
  }
  // Everything under the interface lists is a leaf.
  for (const auto& iface : child(child(root, "set"), "network").children) {
    for (const auto& kw : iface.children) EXPECT_TRUE(kw.children.empty()) << kw.word;
  }
  // Compares whole nodes, not just their words, so this fails too if one of the four had children.
  EXPECT_EQ(child(child(root, "diag"), "tcpdump").children,
            (std::vector<CompletionNode>{leaf("ens3"), leaf("eth0"), leaf("any"), leaf("lo")}));
}

TEST(ShellCompleter, Candidates) {
  const CompletionNode root = buildCompleter([] { return Words{"eth0", "eth1"}; });
  struct Case {
    std::string line;  // up to the cursor
    Words want;
  };
  // The end of the line decides what is completed: "show" offers the word itself, "show " what
  // follows it. An exact word wins over longer ones, so "sh " means sh although show also begins
  // that way. "ex " fits execute and exit, and "s sys " has three readings, so neither offers
  // anything. A tab character does not separate words.
  const Case cases[] = {
      {"", {"show", "set", "execute", "diagnose", "sh", "diag", "help", "exit", "quit", "?"}},
      {"s", {"show", "set", "sh"}},
      {"sho", {"show"}},
      {"show", {"show"}},
      {"d", {"diagnose", "diag"}},
      {"sh ", {"system", "network", "service", "ha"}},
      {"sh system ", {}},
      {"show  system ", {"status", "version", "performance"}},
      {"show service a", {"api", "angie"}},
      {"show service x", {}},
      {"execute system update ", {"os", "app"}},
      {"ex ", {}},
      {"logout ", {}},
      {"foo ", {}},
      {"SHOW ", {}},
      {"set network ", {"eth0", "eth1"}},
      {"set network eth", {"eth0", "eth1"}},
      {"set network eth1 ", {"address", "gateway", "dns", "dhcp", "mtu"}},
      {"set network eth1 d", {"dns", "dhcp"}},
      {"set network eth2 ", {}},
      {"set network eth1 dns ", {}},
      {"set timezone Europe/", {"Europe/Berlin", "Europe/Vienna", "Europe/Zurich"}},
      {"diagnose tcpdump ", {"eth0", "eth1", "any", "lo"}},
      {"diag tcpdump l", {"lo"}},
      {"help ", {"show", "set", "execute", "diagnose"}},
      {"exit ", {}},
      {"show\tsystem ", {}},
      // The words before the cursor as the line's walk reads them: a prefix stands for its word.
      {"sho sys ", {"status", "version", "performance"}},
      {"exe sys upd ", {"os", "app"}},
      {"se net eth1 d", {"dns", "dhcp"}},
      {"s sys ", {}},
      {"show system | ", {"include", "exclude", "count", "no-more"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // No lister is passed: this tree already holds its interfaces.
    EXPECT_EQ(completionCandidates(root, c.line), c.want);
  }
}

// The shell's own tree lists nothing while it is built; Tab lists the interfaces once, and
// only where it offers them, so a later Tab sees an interface added meanwhile.
TEST(ShellCompleter, LiveTreeListsInterfacesOnlyWhenTabNeedsThem) {
  const CompletionNode root = buildLiveCompleter();
  const CompletionNode& setNetwork = child(child(root, "set"), "network");
  // One placeholder node stands for all interfaces. Asserted, because the next lines use front(),
  // which needs a child.
  ASSERT_EQ(setNetwork.children.size(), 1u);
  EXPECT_TRUE(setNetwork.children.front().live);
  // The placeholder carries the keywords that follow any interface, so they need not be stored
  // once per name.
  EXPECT_EQ(words(setNetwork.children.front().children), (Words{"address", "gateway", "dns", "dhcp", "mtu"}));

  Words host{"eth0", "eth1"};
  int listed = 0;
  // Holds host by reference, so a name added later is seen at the next call. Requests for other
  // placeholders get an empty list and are not counted.
  const LiveLister lister = [&](std::string_view placeholder) {
    if (placeholder != "<if>") return Words{};
    ++listed;
    return host;
  };
  // The yardstick: a live tree must offer the same words as a tree built with the same interfaces.
  const CompletionNode eager = buildCompleter([] { return Words{"eth0", "eth1"}; });
  struct Case {
    std::string line;
    int lists;  // how often this Tab reads the interfaces
  };
  // A Tab behind an interface name has to list too, as only the list tells that eth1 exists and
  // eth2 does not.
  const Case cases[] = {
      {"", 0},
      {"s", 0},
      {"sh ", 0},
      {"show  system ", 0},
      {"show service a", 0},
      {"execute system update ", 0},
      {"help ", 0},
      {"ex ", 0},
      {"set ", 0},
      {"set network ", 1},
      {"set network eth", 1},
      {"set network eth1 ", 1},
      {"set network eth1 d", 1},
      {"set network eth2 ", 1},
      {"set network eth1 dns ", 1},
      {"diagnose tcpdump ", 1},
      {"diag tcpdump l", 1},
      {"diag tcpdump eth0 ", 0},  // nothing follows an interface there: no need to list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Set back for each case, since the count is meant per Tab.
    listed = 0;
    EXPECT_EQ(completionCandidates(root, c.line, lister), completionCandidates(eager, c.line));
    EXPECT_EQ(listed, c.lists);
  }

  host.push_back("eth7");
  EXPECT_EQ(completionCandidates(root, "set network ", lister), (Words{"eth0", "eth1", "eth7"}));
  EXPECT_EQ(completionCandidates(root, "set network eth7 m", lister), (Words{"mtu"}));
  // The listed names take the placeholder's position, so eth7 comes before the fixed words any and
  // lo.
  EXPECT_EQ(completionCandidates(root, "diagnose tcpdump ", lister), (Words{"eth0", "eth1", "eth7", "any", "lo"}));
}

// Stands in for the system's directory of interfaces, where each entry's name is an interface
// name. Every test gets a new, empty one, so the result does not depend on the host.
class InterfaceDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array, not a pointer to a literal: mkdtemp replaces the six X in place with the name it
    // has chosen.
    char tmpl[] = "/tmp/korvane-ifaces.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The assertion leaves only this helper, not the calling test, which goes on after a failed
  // mkdir.
  void add(const std::string& name) { ASSERT_EQ(::mkdir((dir_ + "/" + name).c_str(), 0755), 0); }
  std::string dir_;
};

TEST_F(InterfaceDir, HidesVirtualInterfacesAndSortsTheRest) {
  // Created out of order, so the sorted result is not just the order of creation. lo2 shows that
  // names are hidden by how they begin and not only when they equal "lo"; bond0 is kept.
  for (const char* name : {"wlan0", "lo", "lo2", "docker0", "veth1a2b", "br-12ab", "virbr0", "dummy0", "tunl0",
                           "sit0", "eth1", "eth0", "ens3", "bond0"}) {
    add(name);
  }
  EXPECT_EQ(liveInterfacesIn(dir_), (Words{"bond0", "ens3", "eth0", "eth1", "wlan0"}));
}

// A directory that can be read but has only hidden interfaces gives eth0 alone, unlike one that
// cannot be read, which gives eth0 and eth1.
TEST_F(InterfaceDir, NothingLeftOffersEth0) {
  add("lo");
  add("docker0");
  EXPECT_EQ(liveInterfacesIn(dir_), (Words{"eth0"}));
}

TEST_F(InterfaceDir, UnlistableOffersEth0AndEth1) {
  EXPECT_EQ(liveInterfacesIn(dir_ + "/missing"), (Words{"eth0", "eth1"}));
  // Any name gets the five keywords address, gateway, dns, dhcp and mtu, without a check that the
  // interface exists.
  EXPECT_EQ(ifaceItems(Words{"x"}).front().children.size(), 5u);
  // any and lo do not come from the list, so they are offered even when it is empty.
  EXPECT_EQ(words(tcpdumpItems(Words{})), (Words{"any", "lo"}));
}

// A backup store of its own: each archive with its modification time.
class ArchiveStore : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/korvane-store.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Sets the modification time explicitly. Files created in quick succession would otherwise have
  // nearly the same time, and the order could not be tested.
  void add(const std::string& name, time_t modified) {
    const std::string path = dir_ + "/" + name;
    // O_EXCL makes a name used twice in one test fail here instead of quietly changing the first
    // file's time.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << name;
    // The first entry is the access time, the second the modification time; both are set to whole
    // seconds.
    const struct timespec times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
  }
  std::string dir_;
};

// The order goes by modification time, not by the date in the name, which is why vom-montag at
// 2500 stands between 3000 and 2000.
TEST_F(ArchiveStore, NewestFirstAndOnlyNamesThatReadBackAsOneWord) {
  add("backup-20261201-080000.tar.gz", 1000);
  add("backup-20261217-120000.tar.gz", 3000);
  add("backup-20261210-090000.tar.gz", 2000);
  add("vom-montag.tar.gz", 2500);
  // Equal times need a second rule to give a stable order: the greater name comes first, so b
  // stands before a.
  add("same-second-a.tar.gz", 1500);
  add("same-second-b.tar.gz", 1500);
  // Left out: not an archive, hidden (an unfinished backup), a blank, a quote, a control byte.
  add("notes.txt", 4000);
  // It has the newest time of all, so it would head the list if it were not left out.
  add(".backup-20261218-000000.tar.gz.0123456789abcdef", 5000);
  add("mit blank.tar.gz", 4000);
  add("it's.tar.gz", 4000);
  add("esc\033[2J.tar.gz", 4000);
  // The target is relative to the link's own directory and exists, so the link does lead to an
  // archive. It is left out all the same, as is the directory below, whose name alone looks right.
  ASSERT_EQ(::symlink("backup-20261201-080000.tar.gz", (dir_ + "/link.tar.gz").c_str()), 0);
  ASSERT_EQ(::mkdir((dir_ + "/dir.tar.gz").c_str(), 0700), 0);
  EXPECT_EQ(backupArchivesIn(dir_),
            (Words{"backup-20261217-120000.tar.gz", "vom-montag.tar.gz", "backup-20261210-090000.tar.gz",
                   "same-second-b.tar.gz", "same-second-a.tar.gz", "backup-20261201-080000.tar.gz"}));
}

TEST_F(ArchiveStore, AStoreTheBackupWouldRefuseOffersNothing) {
  add("backup-20261217-120000.tar.gz", 3000);
  // mkdtemp creates the directory for its owner only; now everyone may write to it. The archive
  // inside is a good one, so the empty result comes from the directory's mode.
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  EXPECT_TRUE(backupArchivesIn(dir_).empty());
  EXPECT_TRUE(backupArchivesIn(dir_ + "/missing").empty());
}

TEST(ShellCompleter, RestoreOffersTheStoresArchivesAtEachTab) {
  const CompletionNode root = buildCompleter([] { return Words{"eth0"}; });
  // Not in alphabetical order on purpose: the lister's order, newest first, has to reach the user
  // unsorted.
  Words archives{"backup-2.tar.gz", "backup-1.tar.gz"};
  int listed = 0;
  // Counts every call, whatever the placeholder, so a needless request for interfaces would show
  // in the total as well.
  const LiveLister live = [&](std::string_view placeholder) {
    ++listed;
    return placeholder == "<archive>" ? archives : Words{};
  };
  struct Case {
    std::string line;
    Words want;
  };
  // "show configuration " mixes listed archives with the fixed word diff. Once an archive is
  // complete and followed by a blank, nothing more is offered and the store is not read.
  const Case cases[] = {
      {"execute restore ", {"config"}},
      {"execute restore config ", {"backup-2.tar.gz", "backup-1.tar.gz"}},
      {"execute restore config backup-1", {"backup-1.tar.gz"}},
      {"execute restore config x", {}},
      {"execute restore config backup-1.tar.gz ", {}},
      {"ex restore config ", {}},
      {"show configuration ", {"backup-2.tar.gz", "backup-1.tar.gz", "diff"}},
      {"show configuration d", {"diff"}},
      {"show configuration diff ", {"backup-2.tar.gz", "backup-1.tar.gz"}},
      {"show configuration diff backup-2.tar.gz ", {}},
      {"show configuration backup-2.tar.gz ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(completionCandidates(root, c.line, live), c.want);
  }
  // Listed afresh: a backup made meanwhile shows at the next Tab.
  archives.insert(archives.begin(), "backup-3.tar.gz");
  EXPECT_EQ(completionCandidates(root, "execute restore config ", live),
            (Words{"backup-3.tar.gz", "backup-2.tar.gz", "backup-1.tar.gz"}));
  // Six of the cases above list the store, among them "x" and "d", where no archive fits but the
  // list is needed to know that. The Tab after the new backup is the seventh.
  EXPECT_EQ(listed, 7);  // once for each Tab that offers archives
}

}  // namespace
}  // namespace korvane::shell
