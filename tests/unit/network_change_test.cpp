/*
 * Checks the parts behind a network change that has to be confirmed. The terminal decides whether
 * the change takes the direct flow. A pending change is written as key=value lines and read back,
 * and whatever does not form a complete change is refused. The process id and start time kept with
 * it tell whether the session that made the change still runs.
 */
#include "core/network_change.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "shell/commands/network_confirm.h"

namespace korvane {
namespace {

TEST(NetworkChange, OnlyTheAppliancesOwnConsolesKeepTheDirectFlow) {
  struct Case {
    std::string_view tty;
    std::string_view active;
    bool console;
  };
  // Numbered virtual terminals and /dev/console count whatever the list says, even an empty one.
  // Other devices such as ttyS0 or hvc0 count only when the list names them. The digits must run
  // to the end of the name, so "/dev/tty1x" fails, as does "/dev/tty" without a number.
  const Case cases[] = {
      {"/dev/tty1", "tty0", true},
      {"/dev/tty12", "", true},
      {"/dev/console", "", true},
      {"/dev/ttyS0", "tty0 ttyS0", true},
      {"/dev/hvc0", "hvc0", true},
      {"/dev/ttyS0", "tty0", false},  // a serial line the kernel does not use as console
      {"/dev/pts/0", "tty0 ttyS0", false},
      {"/dev/tty", "tty0", false},
      {"/dev/ttyUSB0", "tty0", false},
      {"/dev/tty1x", "tty0", false},
      {"-", "tty0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tty) + " / " + std::string(c.active));
    EXPECT_EQ(commands::IsApplianceConsole(c.tty, c.active), c.console);
  }
}

TEST(NetworkChange, ManifestRoundTripsAndRefusesWhatIsNotOurs) {
  netchange::PendingChange netplan{.kind = netchange::Kind::Netplan,
                                   .command = "set network eth0 address 10.0.0.5/24",
                                   .tty = "/dev/pts/3",
                                   .deadline = 1766040000,
                                   .shellPid = 4242,
                                   .shellStart = "987654",
                                   .file = "/etc/netplan/01-korvane.yaml",
                                   .existed = true,
                                   .mode = 0640};
  const std::string text = netchange::FormatPending(netplan);
  // The text is compared as a whole because it is the stored form: a renamed key would make
  // changes already written unreadable. The mode is written in octal, so 0640 appears as 640 and
  // must be read back in octal; taken as decimal it would give other permissions.
  EXPECT_EQ(text,
            "kind=netplan\ncommand=set network eth0 address 10.0.0.5/24\ntty=/dev/pts/3\ndeadline=1766040000\n"
            "pid=4242\nstarted=987654\nfile=/etc/netplan/01-korvane.yaml\nexisted=1\nmode=640\n");
  const auto back = netchange::ParsePending(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->command, netplan.command);
  EXPECT_EQ(back->file, netplan.file);
  EXPECT_EQ(back->mode, 0640u);
  EXPECT_TRUE(back->existed);
  EXPECT_EQ(back->shellPid, 4242);

  // Written out raw, this command would put a second line "kind=x" into the text. The kind must
  // still come back as Mtu.
  netchange::PendingChange mtu{.kind = netchange::Kind::Mtu, .command = "set network eth0 mtu 1400\nkind=x",
                               .deadline = 5, .interface = "eth0", .oldMtu = "1500"};
  const auto mtuBack = netchange::ParsePending(netchange::FormatPending(mtu));
  ASSERT_TRUE(mtuBack);
  EXPECT_EQ(mtuBack->kind, netchange::Kind::Mtu);
  EXPECT_EQ(mtuBack->oldMtu, "1500");
  EXPECT_EQ(mtuBack->command.find('\n'), std::string::npos);  // a typed line feed cannot add a key

  // Each row lacks or spoils one thing: an MTU has to be a number and needs its interface, and a
  // kind has to be a known one. Refusing the whole text keeps a half-read change from being put
  // back.
  const std::string_view refused[] = {
      "kind=netplan\ndeadline=1\nfile=/etc/shadow\n",  // only our netplan files are put back
      "kind=netplan\ndeadline=1\n",                   // no file
      "kind=mtu\ndeadline=1\ninterface=eth0\nmtu=15x0\n",
      "kind=mtu\ndeadline=1\nmtu=1500\n",
      "kind=bridge\ndeadline=1\n",
      "kind=netplan\nfile=/etc/netplan/01-korvane.yaml\n",  // no deadline
      "garbage",
  };
  for (const std::string_view bad : refused) EXPECT_FALSE(netchange::ParsePending(bad)) << bad;
}

TEST(NetworkChange, StartTimeTellsTheSessionFromAReusedId) {
  // Process ids are used again after a process ends, so the id alone proves nothing. The test
  // takes its own process, which surely runs, and then alters only the start time: same id, other
  // start, so no longer the same session.
  netchange::PendingChange change{.shellPid = ::getpid(), .shellStart = netchange::ProcessStartTime(::getpid())};
  EXPECT_FALSE(change.shellStart.empty());
  EXPECT_TRUE(netchange::SessionRuns(change));
  change.shellStart += "1";
  EXPECT_FALSE(netchange::SessionRuns(change));
}

}  // namespace
}  // namespace korvane
