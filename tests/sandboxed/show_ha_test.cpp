// `show ha` with a real keepalived, the role file and keepalived configuration the
// wizard writes, the real ip pipeline, and the API fixture on 127.0.0.1:8080 answering
// well, badly, not at all, or not being there.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/appliance_files.h"
#include "core/outside.h"
#include "support/show.h"
#include "shell/commands/show.h"

namespace korvane::commands {
namespace {

using namespace korvane::testing;

constexpr char kRoleFile[] = "/etc/korvane/ha.conf";
constexpr char kKeepalivedConf[] = "/etc/keepalived/keepalived.conf";

const KeepalivedConfig kMasterConfig{"MASTER", "eth0", 200, "10.99.0.2", "10.99.0.3", "geheim", "203.0.113.100", "24"};

const std::string kGoodRoutes = R"({"GET /api/v1/ha/status": {"status": 200, "body": {"data": {"status": "MASTER"}}}})";

const std::string kKeepalivedActiveRow = "  \033[36mKeepalived:\033[0m     \033[32m● active\033[0m\n";

// Without keepalived the node is standalone only when no role file names a cluster role;
// a configured member that does not run is named in yellow, with no role rows.
TEST(ShowHAInactive, StandaloneOrConfiguredButNotRunning) {
  struct Case {
    std::string_view name;
    // Without a value no file is written, which differs from a file that lacks the HA_ROLE line;
    // both must end in the standalone notice.
    std::optional<std::string> roleFile;
    std::string notice;
  };
  const Case cases[] = {
      {"master role", FormatRoleFile("master", "10.99.0.2", "10.99.0.3"),
       "Cluster Master konfiguriert, keepalived läuft nicht"},
      {"backup role", FormatRoleFile("backup", "10.99.0.2", "10.99.0.3"),
       "Cluster Backup konfiguriert, keepalived läuft nicht"},
      {"no role file", std::nullopt, "HA ist nicht aktiv (Standalone-Modus)"},
      {"no HA_ROLE line", "HA_LOCAL_IP=10.99.0.2\n", "HA ist nicht aktiv (Standalone-Modus)"},
  };
  // This file stays in place for all four cases, so the standalone results show that a keepalived
  // configuration alone does not make the node a cluster member.
  PutFile(kKeepalivedConf, FormatKeepalivedConf(kMasterConfig), 0600);
  for (const auto& c : cases) {
    std::filesystem::remove(kRoleFile);
    if (c.roleFile) PutFile(kRoleFile, *c.roleFile, 0600);
    const std::string golden = HeaderBytes("Hochverfügbarkeit (HA)") +
                               "  \033[36mKeepalived:\033[0m     \033[31m● inactive\033[0m\n"
                               "\n"
                               "  \033[33m" +
                               c.notice + "\033[0m\n\n";
    for (const Args& words : {Args{}, Args{"status"}}) {
      SCOPED_TRACE(std::string(c.name) + ": " + Join(words, " "));
      const ViewRun run = RunView([&] { return ShowHA(words); });
      EXPECT_EQ(run.error, "<none>");
      EXPECT_EQ(run.out, golden);
    }
  }
  // The last case leaves its role file behind only if the order of cases changes; removing it here
  // keeps the result independent of that order.
  std::filesystem::remove(kRoleFile);
}

class ShowHAActive : public ::testing::Test {
 protected:
  // A master node as the wizard leaves it, with keepalived holding the virtual address.
  static void SetUpTestSuite() {
    UseSystemPython();
    PutFile(kKeepalivedConf, FormatKeepalivedConf(kMasterConfig), 0600);
    Sh("systemctl start keepalived");
    Sh("for i in $(seq 1 100); do ip -4 addr show dev eth0 | grep -q 203.0.113.100 && exit 0; sleep 0.1; done; exit 1");
    api_ = new ApiServer(kGoodRoutes);
  }
  static void TearDownTestSuite() {
    delete api_;
    Sh("systemctl stop keepalived");
  }

  // Tests rewrite or delete both files and change the routes, so all three are put back. The
  // running keepalived is not restarted or reloaded here and goes on holding its address; the
  // files only change what the view reads.
  void SetUp() override {
    PutFile(kRoleFile, FormatRoleFile("master", "10.99.0.2", "10.99.0.3"), 0600);
    PutFile(kKeepalivedConf, FormatKeepalivedConf(kMasterConfig), 0600);
    api_->SetRoutes(kGoodRoutes);
  }

  // The server is created once for the suite and owned through this pointer. ApiDown swaps the
  // object, so a test must not keep a copy of the pointer beyond its own run.
  static inline ApiServer* api_ = nullptr;
};

// The text stops right after the last virtual address. Each test appends the rest: an empty line,
// the cluster state line and another empty line, or a lone line feed when there is no state to
// show.
const std::string kActiveBody = kKeepalivedActiveRow +
                                "  \033[36mRolle:\033[0m          \033[32mMASTER\033[0m\n"
                                "  \033[36mLokale IP:\033[0m      10.99.0.2\n"
                                "  \033[36mPeer IP(s):\033[0m     10.99.0.3\n"
                                "  \033[36mAktive IPs:\033[0m     10.99.0.2/24, 203.0.113.100/24\n"
                                "\n  \033[1mKonfigurierte VIPs:\033[0m\n"
                                "    \033[36m203.0.113.100/24\033[0m\n";

TEST_F(ShowHAActive, MasterGolden) {
  for (const Args& words : {Args{}, Args{"status"}}) {
    SCOPED_TRACE(Join(words, " "));
    const ViewRun run = RunView([&] { return ShowHA(words); });
    EXPECT_EQ(run.error, "<none>");
    EXPECT_EQ(run.out, HeaderBytes("Hochverfügbarkeit (HA)") + kActiveBody + "\nCluster-Status: MASTER\n\n");
  }
}

TEST_F(ShowHAActive, ClusterStateFromTheApi) {
  struct Case {
    std::string_view name;
    std::string route;  // the answer to GET /api/v1/ha/status
    std::string tail;   // what follows the VIP block
  };
  // A JSON object without a usable status gives a dash, while an error status, a body that is not
  // a JSON object, data of the wrong type or no answer drops the line altogether. In the hostile
  // case the line feed, the escape character and the carriage return each turn into one question
  // mark, so the terminal gets a?b?[2J? and no control sequence. The umlaut shows that text beyond
  // ASCII passes unchanged.
  const Case cases[] = {
      {"backup state", R"({"status": 200, "body": {"data": {"status": "BACKUP", "peers": 1}}})",
       "\nCluster-Status: BACKUP\n\n"},
      {"no status member", R"({"status": 200, "body": {"data": {}}})", "\nCluster-Status: –\n\n"},
      {"no data member", R"({"status": 200, "body": {"other": 1}})", "\nCluster-Status: –\n\n"},
      {"status null", R"({"status": 200, "body": {"data": {"status": null}}})", "\nCluster-Status: –\n\n"},
      {"hostile status", R"({"status": 200, "body": {"data": {"status": "a\nb\u001b[2J\r"}}})",
       "\nCluster-Status: a?b?[2J?\n\n"},
      {"umlaut", R"({"status": 200, "body": {"data": {"status": "Übernahme"}}})", "\nCluster-Status: Übernahme\n\n"},
      {"error status with JSON", R"({"status": 500, "body": {"data": {"status": "MASTER"}}})", "\n"},
      {"not found", R"({"status": 404, "body": ""})", "\n"},
      {"not JSON", R"({"status": 200, "body": "<html>oops</html>"})", "\n"},
      {"JSON but no object", R"({"status": 200, "body": [1, 2]})", "\n"},
      {"data not an object", R"({"status": 200, "body": {"data": "MASTER"}})", "\n"},
      {"empty body", R"({"status": 200, "body": ""})", "\n"},
      {"silence", R"({"silence": true})", "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // The case supplies only the answer, which is spliced in as the value of the one route and
    // must therefore be a complete JSON object.
    api_->SetRoutes(R"({"GET /api/v1/ha/status": )" + c.route + "}");
    const ViewRun run = RunView([] { return ShowHA({}); });
    // No failure of the API may surface as an error of the view; only the tail differs.
    EXPECT_EQ(run.error, "<none>");
    EXPECT_EQ(run.out, HeaderBytes("Hochverfügbarkeit (HA)") + kActiveBody + c.tail);
  }
}

TEST_F(ShowHAActive, ApiDown) {
  api_->Stop();
  const ViewRun run = RunView([] { return ShowHA({}); });
  // The view has been captured by now, so the stopped server can be replaced at once, leaving a
  // listening one for the tests that follow.
  delete api_;
  api_ = new ApiServer(kGoodRoutes);
  EXPECT_EQ(run.error, "<none>");
  EXPECT_EQ(run.out, HeaderBytes("Hochverfügbarkeit (HA)") + kActiveBody + "\n");
}

TEST_F(ShowHAActive, RoleFileRowsAndVirtualAddresses) {
  struct Case {
    std::string_view name;
    std::optional<std::string> roleFile;
    std::optional<std::string> conf;
    std::string middle;  // between the Keepalived row and the cluster state
  };
  // These addresses come from the interface and not from the two files, so the row is expected
  // even when both files are gone.
  const std::string activeIPs = "  \033[36mAktive IPs:\033[0m     10.99.0.2/24, 203.0.113.100/24\n";
  const std::string vipHeading = "\n  \033[1mKonfigurierte VIPs:\033[0m\n";
  const Case cases[] = {
      {"backup role", FormatRoleFile("backup", "10.99.0.2", "10.99.0.1"), FormatKeepalivedConf(kMasterConfig),
       "  \033[36mRolle:\033[0m          \033[33mBACKUP\033[0m\n"
       "  \033[36mLokale IP:\033[0m      10.99.0.2\n"
       "  \033[36mPeer IP(s):\033[0m     10.99.0.1\n" +
           activeIPs + vipHeading + "    \033[36m203.0.113.100/24\033[0m\n"},
      {"no role file, no keepalived configuration", std::nullopt, std::nullopt, activeIPs},
      {"two local addresses, two virtual addresses",
       "HA_ROLE=master\nHA_LOCAL_IP=10.99.0.2\nHA_LOCAL_IP=10.99.0.4\n",
       "vrrp_instance VI_1 {\n    virtual_ipaddress {\n        203.0.113.100/24\n        203.0.113.101/24\n    }\n"
       "    unicast_peer {\n        10.99.0.3\n    }\n}\n",
       "  \033[36mRolle:\033[0m          \033[32mMASTER\033[0m\n"
       "  \033[36mLokale IP:\033[0m      10.99.0.2\n"
       "  \033[36mLokale IP:\033[0m      10.99.0.4\n" +
           activeIPs + vipHeading + "    \033[36m203.0.113.100/24\033[0m\n    \033[36m203.0.113.101/24\033[0m\n"},
      {"opener written without the blank", "", "virtual_ipaddress{\n    203.0.113.100/24\n}\n",
       activeIPs + vipHeading},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // SetUp has just written both files, so they must go first for a case without a value to run
    // without them.
    std::filesystem::remove(kRoleFile);
    std::filesystem::remove(kKeepalivedConf);
    if (c.roleFile) PutFile(kRoleFile, *c.roleFile, 0600);
    if (c.conf) PutFile(kKeepalivedConf, *c.conf, 0600);
    const ViewRun run = RunView([] { return ShowHA({}); });
    EXPECT_EQ(run.error, "<none>");
    EXPECT_EQ(run.out,
              HeaderBytes("Hochverfügbarkeit (HA)") + kKeepalivedActiveRow + c.middle + "\nCluster-Status: MASTER\n\n");
  }
}

// A listener on 127.0.0.1:3128 that notes every connection it gets, standing in for a
// proxy the environment names.
class ProxyListener {
 public:
  ProxyListener() {
    // A ready file left from an earlier run would end the wait below before the new listener is
    // up, and an old log would count as connections.
    std::filesystem::remove(log_);
    std::filesystem::remove(ready_);
    // With -c, sys.argv[1] is the log and sys.argv[2] the ready file. The ready file is created
    // only after listen(), so once it exists a connection can be taken. The log is opened afresh
    // for each connection, which lets a test delete it while the listener runs.
    const std::string script =
        "import socket,sys\n"
        "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
        "s.bind(('127.0.0.1', 3128)); s.listen(16); open(sys.argv[2], 'w').close()\n"
        "while True:\n"
        "  c, _ = s.accept(); open(sys.argv[1], 'a').write('connection\\n'); c.close()\n";
    std::vector<std::string> args{"python3", "-c", script, log_, ready_};
    // The pointers refer into the strings of args, which must not be changed or destroyed before
    // the spawn; the null pointer ends the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawnp reports failure through its return value, so pid_ is set to -1 here, which
    // skips the wait and leaves the destructor nothing to do.
    if (::posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    // Waits at most 200 times 25 ms, five seconds.
    for (int i = 0; i < 200 && pid_ > 0 && !FileExists(ready_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_TRUE(FileExists(ready_)) << "the proxy listener did not come up";
  }
  ~ProxyListener() {
    // This guard matters: kill() with -1 would signal every process the test may reach, and with 0
    // its own process group.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // A copy would signal and reap the same process a second time.
  ProxyListener(const ProxyListener&) = delete;
  ProxyListener& operator=(const ProxyListener&) = delete;

  // A log that does not exist yet reads as empty, the same as no connection.
  std::string connections() const { return ReadFile(log_).value_or(""); }

 private:
  std::string log_ = "/tmp/proxy-connections.log";
  std::string ready_ = "/tmp/proxy-ready";
  pid_t pid_ = -1;
};

// The loopback API is never reached through a proxy, whatever the environment names.
TEST_F(ShowHAActive, LoopbackApiNeverThroughAProxy) {
  ProxyListener proxy;
  // The control: curl does take the proxy from the environment for 127.0.0.1.
  const auto viaProxy =
      RunCombined("env", {"http_proxy=http://127.0.0.1:3128", "curl", "-s", "--max-time", "5", outside::ApiUrl("/x")});
  // The listener writes its note after accepting, possibly later than curl returns, so the log
  // gets up to one second to fill.
  for (int i = 0; i < 40 && proxy.connections().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // If the control did not reach the listener, the empty log expected at the end would prove
  // nothing, so the test stops here.
  ASSERT_EQ(proxy.connections(), "connection\n") << viaProxy.value;
  // Drops the control's entry, so that whatever the log holds later comes from the two views.
  std::filesystem::remove("/tmp/proxy-connections.log");

  api_->SetRoutes(R"({"GET /api/v1/ha/status": {"status": 200, "body": {"data": {"status": "MASTER"}}},
                      "GET /api/v1/ssl": {"status": 200, "body": {"data": [{"domain": "waf.example", "status": "valid",
                                                                             "expires_at": "2027-01-01"}]}}})");
  // Both spellings are set because programs differ in which they read; curl, for one, takes
  // http_proxy only in lower case.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) ::setenv(name, "http://127.0.0.1:3128", 1);
  const ViewRun ha = RunView([] { return ShowHA({}); });
  const ViewRun certificates = RunView([] { return ShowCertificate({}); });
  // The variables belong to the whole test process, so they are removed before the checks and
  // cannot reach later tests.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);

  EXPECT_EQ(ha.out, HeaderBytes("Hochverfügbarkeit (HA)") + kActiveBody + "\nCluster-Status: MASTER\n\n");
  // Only the one certificate row is checked; it shows that this view, too, got its answer straight
  // from the API.
  EXPECT_NE(certificates.out.find("\nwaf.example                    valid        Ablauf: 2027-01-01\n"), std::string::npos)
      << certificates.out;
  EXPECT_EQ(proxy.connections(), "");
}

}  // namespace
}  // namespace korvane::commands
