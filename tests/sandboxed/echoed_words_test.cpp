// Every command that shows a word the operator typed (a host, a zone, an interface, a
// file name) shows it through the terminal filter: typed escape sequences never reach
// the terminal as such.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/process.h"
#include "core/text.h"
#include "support/diagnose.h"
#include "support/sandbox.h"
#include "shell/commands/common.h"
#include "shell/router.h"

namespace korvane::commands {
namespace {

using testing::messageOf;

// A title change (OSC, ended by BEL) and a screen clear (CSI), as a word can carry them.
const std::string kHostile = "x\033]0;o\007\033[2J";
const std::string kShown = "x?]0;o??[2J";

// What is left of the output once our own colours are taken out.
std::string withoutOurColours(const std::string& text) {
  static const std::regex kColour("\033\\[[0-9;]*m");
  return std::regex_replace(text, kColour, "");
}

// An interface whose name is the hostile word (the kernel takes control characters in
// a name), for the forms that show the interface they change.
class HostileInterface {
 public:
  HostileInterface() {
    ok_ = !RunOutput("ip", {"link", "add", "name", kHostile, "type", "veth", "peer", "name", "echo-peer0"}).error;
  }
  ~HostileInterface() { (void)RunOutput("ip", {"link", "del", "echo-peer0"}); }
  HostileInterface(const HostileInterface&) = delete;
  HostileInterface& operator=(const HostileInterface&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

TEST(EchoedWords, EveryCommandShowsTypedWordsOnlyFiltered) {
  HostileInterface hostileInterface;
  ASSERT_TRUE(hostileInterface.ok());
  // The tools stand in, so nothing waits on a name no resolver knows.
  testing::Recorder standIns({"ping", "traceroute", "mtr", "dig", "nslookup", "tcpdump", "sudo", "timedatectl"});
  const std::string archive = "/tmp/" + kHostile + ".tar.gz";
  testing::PutFile(archive, "", 0600);
  struct Case {
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {{"diagnose", "ping", kHostile}},
      {{"diagnose", "traceroute", kHostile}},
      {{"diagnose", "nslookup", kHostile}},
      {{"diagnose", "nslookup", "korvane.demo", kHostile}},
      {{"diagnose", "tcpdump", kHostile}},
      {{"diagnose", "tcpdump", "lo", "port", kHostile}},
      {{"diagnose", "port", kHostile, "80"}},
      {{"diagnose", "port", "127.0.0.1", kHostile}},
      {{"set", "ntp", "server", kHostile}},
      {{"set", "timezone", kHostile}},
      {{"set", "network", "eth0", "mtu", kHostile}},
      {{"set", "network", kHostile, "mtu", "1400"}},
      {{"set", "network", kHostile, "address", "10.99.9.2/24"}},
      {{"set", "network", kHostile, "gateway", "10.99.9.1"}},
      {{"set", "network", kHostile, "dns", "1.1.1.1"}},
      {{"set", "network", kHostile, "dhcp"}},
      {{"execute", "restore", "config", archive}},
      {{"show", "log", kHostile}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Join(c.words, " "));
    InputScript answers("n\n");
    OutputCapture out;
    const Status status = shell::dispatchWords(c.words);
    const std::string shown = withoutOurColours(out.text());
    EXPECT_NE(shown.find(kShown), std::string::npos) << shown << " / " << messageOf(status);
    EXPECT_EQ(shown.find('\033'), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\007'), std::string::npos) << shown;
  }
  std::filesystem::remove(archive);
}

}  // namespace
}  // namespace korvane::commands
