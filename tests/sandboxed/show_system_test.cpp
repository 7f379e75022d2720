// `show system` on a sandbox appliance: /proc/uptime, /proc/loadavg and /proc/meminfo
// bound to fixed contents, the real free, df, top, iostat, ps and uname, a real
// keepalived, the version files and the docker stand-in for the engine version.

#include <sys/utsname.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "core/appliance_files.h"
#include "support/show.h"
#include "shell/commands/show.h"
#include "shell/router.h"

namespace korvane::commands {
namespace {

using namespace korvane::testing;

constexpr char kRoleFile[] = "/etc/korvane/ha.conf";

// Asks the system call directly, so the expected value does not come from the uname program that
// the view runs. The zeroed struct gives an empty string if the call fails.
std::string KernelRelease() {
  utsname names{};
  ::uname(&names);
  return names.release;
}

// The three /proc files are fixed for the whole suite, while the version files, the engine version
// and the two flag files are put back before each test. A test may therefore overwrite or delete
// the latter freely.
class ShowSystemTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // 93784 seconds are 86400 (1 day) + 7200 (2 hours) + 180 (3 minutes) + 4, which the status
    // view shows as 1 Tage, 2 Std, 3 Min.
    uptime_ = new BoundFile("/proc/uptime", "93784.51 183000.20\n");
    loadavg_ = new BoundFile("/proc/loadavg", "0.52 0.58 0.59 1/123 4567\n");
    meminfo_ = new BoundFile("/proc/meminfo", ReadFile(kFixtures + "/meminfo").value_or(""));
  }
  static void TearDownTestSuite() {
    // Deleted in reverse order of creation; the static pointers would not do it themselves.
    delete meminfo_;
    delete loadavg_;
    delete uptime_;
  }

  void SetUp() override {
    // The version is on the third line, after two empty ones, and another line follows. The
    // expected 1.4.2 shows that leading empty lines are passed over and later text is ignored.
    PutFile("/etc/korvane/os-version", "\n\n1.4.2\nbuild 7\n");
    PutFile("/opt/korvane/.version", "2.0.1\n");
    SetState("docker/version", "24.0.7\n");
    // Both files change the status view by being there: one adds the restart notice, the other
    // decides the HA row. Each test starts without them.
    std::filesystem::remove("/var/run/reboot-required");
    std::filesystem::remove(kRoleFile);
  }

  // Static, so that one binding serves the suite although each test has its own fixture object.
  static inline BoundFile* uptime_ = nullptr;
  static inline BoundFile* loadavg_ = nullptr;
  static inline BoundFile* meminfo_ = nullptr;
};

// The disk row depends on the moment; its shape is checked and a marker takes its place.
std::string StatusWithDiskMarked(const ViewRun& run) {
  // The pattern wants used/total and a whole percentage, for example 1.2G/20G (6%). The value is
  // then replaced, so that the rest of the view can still be compared byte for byte.
  const std::string disk = RowValue(run.out, "Festplatte (/)");
  EXPECT_TRUE(std::regex_match(disk, std::regex(R"([0-9.,]+[KMGTPE]?/[0-9.,]+[KMGTPE]? \([0-9]+%\))"))) << disk;
  return WithRowValue(run.out, "Festplatte (/)", "<disk>");
}

// Labels are padded to 15 columns and followed by a blank. Arbeitsspeicher with its colon has 16
// characters, so that value stands one column further right. No role file and no running
// keepalived give Standalone.
const std::string kStatusRows =
    "  \033[36mHostname:\033[0m       \033[1mkorvane-sandbox\033[0m\n"
    "  \033[36mOS Version:\033[0m     Korvane OS v1.4.2\n"
    "  \033[36mApp Version:\033[0m    Korvane v2.0.1\n"
    "  \033[36mIP-Adresse:\033[0m     10.99.0.2/24\n"
    "  \033[36mUptime:\033[0m         1 Tage, 2 Std, 3 Min\n"
    "  \033[36mLoad Average:\033[0m   0.52, 0.58, 0.59\n"
    "  \033[36mArbeitsspeicher:\033[0m 2.3Gi/7.8Gi (29%)\n"
    "  \033[36mFestplatte (/):\033[0m <disk>\n"
    "  \033[36mHA-Modus:\033[0m       Standalone\n";

TEST_F(ShowSystemTest, StatusGolden) {
  // SetUp has removed this file, so the notice expected below can come only from creating it here.
  PutFile("/var/run/reboot-required", "*** System restart required ***\n");
  const ViewRun run = RunView([] { return shell::dispatch("show system status"); });
  EXPECT_EQ(run.error, "<none>");
  EXPECT_EQ(StatusWithDiskMarked(run),
            HeaderBytes("System Status") + kStatusRows +
                "\n\033[33m  ⚠  Neustart empfohlen (Kernel-Update installiert)\033[0m\n"
                "\n");
}

TEST_F(ShowSystemTest, StatusIsTheDefaultAndIgnoresFurtherWords) {
  // The empty list makes a command with a trailing blank, which must count as no subcommand. A
  // word after status is ignored rather than refused.
  for (const Args& words : {Args{}, Args{"status"}, Args{"status", "now"}}) {
    SCOPED_TRACE(Join(words, " "));
    const ViewRun run = RunView([&] { return shell::dispatch("show system " + Join(words, " ")); });
    EXPECT_EQ(run.error, "<none>");
    EXPECT_EQ(StatusWithDiskMarked(run), HeaderBytes("System Status") + kStatusRows + "\n");
  }
}

TEST_F(ShowSystemTest, UnknownSubcommandPrintsNothing) {
  const ViewRun run = RunView([] { return shell::dispatch("show system foo bar"); });
  // The message names the first unknown word only; bar is left out.
  EXPECT_EQ(run.error, "unbekannter Unterbefehl: show system foo");
  EXPECT_EQ(run.out, "");
}

TEST_F(ShowSystemTest, UnreadableSourcesGivePlaceholders) {
  std::filesystem::remove("/etc/korvane/os-version");
  PutFile("/opt/korvane/.version", "");
  // These are bound over the suite's own contents and last until the end of the test. The comma
  // makes the uptime unreadable as a number, and the load line has two values where three are
  // needed. Each row must then show a dash, not a part of the data.
  const BoundFile uptime("/proc/uptime", "93,784.51 1\n");
  const BoundFile loadavg("/proc/loadavg", "0.52 0.58\n");
  const ViewRun run = RunView([] { return shell::dispatch("show system"); });
  // The OS version file is missing and the application's is empty; both cases end in the same
  // dash, after the fixed v.
  EXPECT_EQ(RowValue(run.out, "OS Version"), "Korvane OS v–");
  EXPECT_EQ(RowValue(run.out, "App Version"), "Korvane v–");
  EXPECT_EQ(RowValue(run.out, "Uptime"), "–");
  EXPECT_EQ(RowValue(run.out, "Load Average"), "–");
}

TEST_F(ShowSystemTest, HAModeFollowsKeepalivedAndTheRoleFile) {
  struct Case {
    std::string_view name;
    std::optional<std::string> roleFile;
    std::string want;
  };
  // keepalived not running: a configured role in yellow, never as standalone.
  PutFile(kRoleFile, FormatRoleFile("master", "10.0.0.2", "10.0.0.3"), 0600);
  // Only the role file speaks for a cluster at this point. The row is yellow for a master too,
  // whose running form below is green.
  EXPECT_EQ(RowValue(RunView([] { return shell::dispatch("show system"); }).out, "HA-Modus"),
            "\033[33mCluster Master konfiguriert, keepalived läuft nicht\033[0m");
  PutFile(kRoleFile, FormatRoleFile("backup", "10.0.0.2", "10.0.0.1"), 0600);
  EXPECT_EQ(RowValue(RunView([] { return shell::dispatch("show system"); }).out, "HA-Modus"),
            "\033[33mCluster Backup konfiguriert, keepalived läuft nicht\033[0m");

  PutFile("/etc/keepalived/keepalived.conf",
          FormatKeepalivedConf({"BACKUP", "eth0", 100, "10.99.0.2", "10.99.0.3", "geheim", "203.0.113.100", "24"}),
          0600);
  // The configuration has to be written before the start, because this is the real daemon and it
  // reads the file then.
  Sh("systemctl start keepalived");
  // The cases below expect a running keepalived. Stopping here avoids six misleading failures if
  // it did not come up.
  ASSERT_EQ(Sh("systemctl is-active keepalived"), "active");

  // With the daemon running, the role file decides the text. Without the file the row says only
  // that a cluster is active, and a file without HA_ROLE counts as standalone. A carriage return
  // makes the role differ from master, so the row falls to the backup form. Of two HA_LOCAL_IP
  // lines the later one wins, giving 10.0.0.7.
  const Case cases[] = {
      {"no role file", std::nullopt, "Cluster (aktiv)"},
      {"master", FormatRoleFile("master", "10.0.0.2", "10.0.0.3"), "\033[32mCluster Master  (IP: 10.0.0.2)\033[0m"},
      {"backup", FormatRoleFile("backup", "10.0.0.2", "10.0.0.1"), "\033[33mCluster Backup  (IP: 10.0.0.2)\033[0m"},
      {"no HA_ROLE line", "HA_LOCAL_IP=10.0.0.2\nHA_PEER_IPS=10.0.0.3\n", "Standalone"},
      {"role ending in CR", "HA_ROLE=master\r\nHA_LOCAL_IP=10.0.0.2\n", "\033[33mCluster Backup  (IP: 10.0.0.2)\033[0m"},
      {"two HA_LOCAL_IP lines", "HA_ROLE=master\nHA_LOCAL_IP=10.0.0.2\nHA_PEER_IPS=10.0.0.3\nHA_LOCAL_IP=10.0.0.7\n",
       "\033[32mCluster Master  (IP: 10.0.0.7)\033[0m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // Removed in each pass, so that the case without a role file does not see the one written
    // before it.
    std::filesystem::remove(kRoleFile);
    if (c.roleFile) PutFile(kRoleFile, *c.roleFile, 0600);
    EXPECT_EQ(RowValue(RunView([] { return shell::dispatch("show system"); }).out, "HA-Modus"), c.want);
  }
  // SetUp does not stop the daemon. Left running, it would turn the HA row of the status tests
  // from Standalone into Cluster (aktiv).
  Sh("systemctl stop keepalived");
}

TEST_F(ShowSystemTest, AddressWalkSkipsContainerInterfacesAndKeepsDownOnes) {
  // Flushing eth0 leaves addresses only on the loopback device, docker0 and a veth interface.
  // docker0 is even up, so the dash expected below shows that such interfaces are skipped by what
  // they are, not by their state.
  Sh("ip addr flush dev eth0 && ip link add docker0 type bridge && ip addr add 172.17.0.1/16 dev docker0 && "
     "ip link set docker0 up && ip link add veth3f2a type veth peer name veth3f2b && "
     "ip addr add 172.18.0.1/16 dev veth3f2a");
  EXPECT_EQ(RowValue(RunView([] { return shell::dispatch("show system"); }).out, "IP-Adresse"), "–");

  // eth1 gets an IPv6 address first and an IPv4 one after it, and is never set up. The row must
  // still give the IPv4 address.
  Sh("ip netns add peers && ip link add eth1 type veth peer name p1 netns peers && "
     "ip -6 addr add 2001:db8::5/64 dev eth1 nodad && ip addr add 192.168.5.5/24 dev eth1");
  // Confirms the premise that the address below belongs to an interface that is down.
  EXPECT_EQ(Sh("cat /sys/class/net/eth1/operstate"), "down");
  EXPECT_EQ(RowValue(RunView([] { return shell::dispatch("show system"); }).out, "IP-Adresse"), "192.168.5.5/24");

  // Puts back what the suite relies on. The flush also took the default route with it, so the
  // route is added again after the address.
  Sh("ip link del docker0 && ip link del veth3f2a && ip link del eth1 && ip netns del peers && "
     "ip addr add 10.99.0.2/24 dev eth0 && ip route add default via 10.99.0.1");
}

TEST_F(ShowSystemTest, VersionGolden) {
  const ViewRun run = RunView([] { return shell::dispatch("show system version"); });
  EXPECT_EQ(run.error, "<none>");
  // Only the first non-empty line of os-version appears, and the engine version has lost its line
  // feed.
  EXPECT_EQ(run.out, HeaderBytes("Versionsinformationen") +
                         "  \033[36mKorvane OS:\033[0m     v1.4.2\n"
                         "  \033[36mKorvane App:\033[0m    v2.0.1\n"
                         "  \033[36mLinux Kernel:\033[0m   " + KernelRelease() + "\n"
                         "  \033[36mDocker Engine:\033[0m  24.0.7\n"
                         "\n");
}

TEST_F(ShowSystemTest, VersionWithoutFilesOrEngineHasNoPlaceholders) {
  std::filesystem::remove("/etc/korvane/os-version");
  std::filesystem::remove("/opt/korvane/.version");
  // Without this answer the engine's row keeps its label and stays empty. This view leaves gaps
  // where the status view prints dashes, and the further word extra is ignored.
  RemoveState("docker/version");  // the engine is unreachable
  const ViewRun run = RunView([] { return shell::dispatch("show system version extra"); });
  EXPECT_EQ(run.error, "<none>");
  EXPECT_EQ(run.out, HeaderBytes("Versionsinformationen") +
                         "  \033[36mKorvane OS:\033[0m     v\n"
                         "  \033[36mKorvane App:\033[0m    v\n"
                         "  \033[36mLinux Kernel:\033[0m   " + KernelRelease() + "\n"
                         "  \033[36mDocker Engine:\033[0m  \n"
                         "\n");
}

TEST_F(ShowSystemTest, PerformanceGolden) {
  const ViewRun run = RunView([] { return shell::dispatch("show system performance"); });
  EXPECT_EQ(run.error, "<none>");
  const std::string& out = run.out;

  // The moment decides CPU load, disk I/O and the busiest processes: each is checked
  // for its shape, everything around them byte for byte.
  const std::string cpu = RowValue(out, "CPU Auslastung");
  // The decimals are optional, and a leading minus is accepted too.
  EXPECT_TRUE(std::regex_match(cpu, std::regex(R"(-?[0-9]+(\.[0-9]+)?%)"))) << cpu;

  const std::string ioLead = "  \033[36mDisk I/O:\033[0m       ";
  const std::string topLead = "\n\n\033[36m  Top Prozesse (CPU):\033[0m\n";
  // The two leads mark where the changing parts begin. If either is missing, the assertions below
  // stop the test before the positions are used in substr.
  const std::size_t ioAt = out.find(ioLead);
  const std::size_t topAt = out.find(topLead);
  ASSERT_NE(ioAt, std::string::npos);
  ASSERT_NE(topAt, std::string::npos);
  // The disk section is whatever stands between the two leads; its length is the second position
  // minus the end of the first lead.
  const std::string diskIO = out.substr(ioAt + ioLead.size(), topAt - ioAt - ioLead.size());
  EXPECT_TRUE(diskIO.starts_with("Linux ")) << diskIO;  // iostat's own first line
  ASSERT_TRUE(out.ends_with("\n\n"));
  // The 2 stands for the two closing line feeds checked above. Without taking them off, the split
  // below would give empty lines besides the five processes.
  const std::string top = out.substr(topAt + topLead.size(), out.size() - 2 - topAt - topLead.size());
  const auto lines = Split(top, '\n');
  EXPECT_EQ(lines.size(), 5u) << top;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    // The first line lost its indent to the trimming of the captured output.
    const std::regex shape(i == 0 ? R"(\S.{19,} +[0-9.]+% CPU)" : R"(  \S.{19,} +[0-9.]+% CPU)");
    // The name column is at least 20 characters wide, one non-blank and 19 more, followed by
    // blanks and a percentage.
    EXPECT_TRUE(std::regex_match(lines[i], shape));
  }

  // The parts cut out above are put back in their places, so this comparison covers labels, order
  // and spacing. 2362 of 7961 is 29.67 percent, and 29 shows that the fraction is cut off, not
  // rounded.
  EXPECT_EQ(out, HeaderBytes("System Performance") +
                     "  \033[36mCPU Auslastung:\033[0m " + cpu + "\n"
                     "  \033[36mLoad Average:\033[0m   0.52 (1min)  0.58 (5min)  0.59 (15min)\n"
                     "  \033[36mArbeitsspeicher:\033[0m 2362MB / 7961MB (29%)\n" +
                     ioLead + diskIO + topLead + top + "\n\n");
}

}  // namespace
}  // namespace korvane::commands
