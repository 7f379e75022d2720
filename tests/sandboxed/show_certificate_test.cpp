// `show certificate`: the real curl and python3 pipeline against the API fixture on
// 127.0.0.1:8080, and the certificate volume under /var/lib/docker/volumes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/show.h"
#include "shell/commands/show.h"

namespace korvane::commands {
namespace {

using namespace korvane::testing;

// The tests empty and refill this directory themselves, so they must run where no real Docker
// volumes live under that path.
constexpr char kVolumes[] = "/var/lib/docker/volumes";

std::string Spaces(std::size_t n) { return std::string(n, ' '); }

// The answer is pasted in unquoted, so it has to be a complete JSON value of its own.
std::string SslRoute(const std::string& answer) { return R"({"GET /api/v1/ssl": )" + answer + "}"; }

// Padding counts the escape bytes: bold Domain is 4 + 6 + 4 = 14 bytes, and 16 spaces fill the
// column to 30. Bold Status is also 14 bytes, already past its 12, so only the separating space
// follows.
const std::string kTableHead = "  \033[1mDomain\033[0m" + Spaces(16) + " \033[1mStatus\033[0m \033[1mAblauf\033[0m\n" +
                               "\033[2m" + Rule(54) + "\033[0m\n";
const std::string kUnreachable = "  \033[33mAPI nicht erreichbar oder keine Zertifikate gefunden.\033[0m\n";

// One API server serves the whole suite. Tests swap its routes before running the view, while the
// volume directory is rebuilt for each test. The expected strings are whole outputs, so one stray
// or missing byte fails a case.
class ShowCertificateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UseSystemPython();
    api_ = new ApiServer(SslRoute(R"({"status": 200, "body": {"data": []}})"));
  }
  static void TearDownTestSuite() { delete api_; }

  void SetUp() override {
    // ApiDown deletes volumes, so each test starts from a rebuilt tree and does not depend on test
    // order.
    std::filesystem::remove_all(kVolumes);
    // The neighbours show that the fallback picks out korvane_certs and does not list whatever it
    // finds.
    for (const char* volume : {"korvane_pgdata", "korvane_certs", "korvane_redis"}) {
      std::filesystem::create_directories(std::string(kVolumes) + "/" + volume + "/_data");
    }
    // A plain file among the volume directories, which the fallback must pass over.
    PutFile(std::string(kVolumes) + "/metadata.db", "");
  }

  static inline ApiServer* api_ = nullptr;
};

TEST_F(ShowCertificateTest, TableGolden) {
  api_->SetRoutes(SslRoute(R"({"status": 200, "body": {"data": [
      {"domain": "proxy.example.com", "status": "valid", "expires_at": "2026-03-01T00:00:00Z", "issuer": "R3"},
      {"domain": "a-very-long-domain-name-for-the-gateway.example.org", "status": "expiring_soon",
       "expires_at": "2026-01-01"},
      {"domain": "bücher.example", "status": "valid", "expires_at": "2027-06-30"},
      {"status": "invalid"}]}})"));
  // No word and the word status must give the same table.
  for (const Args& words : {Args{}, Args{"status"}}) {
    SCOPED_TRACE(Join(words, " "));
    const ViewRun run = RunView([&] { return ShowCertificate(words); });
    // Rows pad the domain to 30 and the status to 12 characters, not bytes: bücher.example is 14
    // characters (15 bytes) and gets 16 spaces. Longer values push the row to the right and are
    // not cut, and a missing field becomes a dash.
    EXPECT_EQ(run.error, "<none>");
    // The captured table is trimmed as a whole, so its first line lost the indent.
    EXPECT_EQ(run.out, HeaderBytes("SSL Zertifikate") + kTableHead +
                           "proxy.example.com" + Spaces(13) + " valid" + Spaces(7) + " Ablauf: 2026-03-01T00:00:00Z\n" +
                           "  a-very-long-domain-name-for-the-gateway.example.org expiring_soon Ablauf: 2026-01-01\n" +
                           "  bücher.example" + Spaces(16) + " valid" + Spaces(7) + " Ablauf: 2027-06-30\n" +
                           "  –" + Spaces(29) + " invalid" + Spaces(5) + " Ablauf: –\n" + "\n");
  }
}

TEST_F(ShowCertificateTest, NoCertificates) {
  // An empty list, a missing key and null all count as a valid answer without certificates, so the
  // table head stays and the volume is not mentioned.
  for (const std::string answer : {R"({"status": 200, "body": {"data": []}})", R"({"status": 200, "body": {}})",
                                   R"({"status": 200, "body": {"data": null}})"}) {
    SCOPED_TRACE(answer);
    api_->SetRoutes(SslRoute(answer));
    const ViewRun run = RunView([] { return ShowCertificate({}); });
    EXPECT_EQ(run.error, "<none>");
    EXPECT_EQ(run.out, HeaderBytes("SSL Zertifikate") + kTableHead + "(keine Zertifikate konfiguriert)\n\n");
  }
}

TEST_F(ShowCertificateTest, BadAnswersFallBackToTheVolume) {
  struct Case {
    std::string_view name;
    std::string answer;
  };
  // The first case carries the same body as a valid empty answer, so the status code alone must
  // cause the fallback. A single entry of the wrong type discards the whole table.
  const Case cases[] = {
      {"server error", R"({"status": 500, "body": {"data": []}})"},
      {"not found", R"({"status": 404, "body": ""})"},
      {"not JSON", R"({"status": 200, "body": "<html>Bad Gateway</html>"})"},
      {"JSON list", R"({"status": 200, "body": [{"domain": "x"}]})"},
      {"entry not an object", R"({"status": 200, "body": {"data": ["proxy.example.com"]}})"},
      {"empty body", R"({"status": 200, "body": ""})"},
      {"silence", R"({"silence": true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    api_->SetRoutes(SslRoute(c.answer));
    const ViewRun run = RunView([] { return ShowCertificate({}); });
    EXPECT_EQ(run.error, "<none>");
    EXPECT_EQ(run.out, HeaderBytes("SSL Zertifikate") + kUnreachable + "  Zertifikate-Volume: korvane_certs\n\n");
  }
}

TEST_F(ShowCertificateTest, HostileValuesStayOnTheirLine) {
  api_->SetRoutes(SslRoute(
      R"({"status": 200, "body": {"data": [{"domain": "evil\n\u001b[2Jx", "status": 7, "expires_at": "\r"}]}})"));
  const ViewRun run = RunView([] { return ShowCertificate({}); });
  EXPECT_EQ(run.out, HeaderBytes("SSL Zertifikate") + kTableHead + "evil??[2Jx" + Spaces(20) + " 7" + Spaces(11) +
                         " Ablauf: ?\n\n");
}

// Another account's files in the working directory, under $HOME and named by the
// environment: none of them may run in root's pipeline, and the view stays the same.
TEST_F(ShowCertificateTest, PlantedCodeNeverRuns) {
  api_->SetRoutes(SslRoute(R"({"status": 200, "body": {"data": [{"domain": "a.example", "status": "valid",
      "expires_at": "2027-01-01"}]}})"));
  // The reference output is taken before anything is planted, so the later comparison shows the
  // environment changed nothing.
  const std::string want = RunView([] { return ShowCertificate({}); }).out;
  const std::string attacker = "/tmp/attacker";
  const std::string marker = attacker + "/ran";
  // Python's per-user package directory has the major and minor version in its path, so the plant
  // only counts if it sits under the installed one.
  const auto version = RunOutput("python3", {"-c", "import sys; print('%d.%d' % sys.version_info[:2])"});
  ASSERT_TRUE(version.ok());
  // Each Python plant appends its module name to the marker, so a failure message tells which one
  // ran.
  const std::string plant = "open('" + marker + "', 'a').write(__name__ + '\\n')\n";
  PutFile(attacker + "/json.py", plant);                                    // first on the module path from "."
  PutFile(attacker + "/lib/json.py", plant);                                // named by PYTHONPATH
  PutFile(attacker + "/home/.local/lib/python" + version.value + "/site-packages/usercustomize.py", plant);
  PutFile(attacker + "/bash_env", "echo bash_env >>" + marker + "\n");     // read by every bash -c
  PutFile(attacker + "/home/.curlrc", "output = " + marker + "\n");
  // Ownership changes last, once every file is written, because the test itself creates them under
  // its own account.
  ASSERT_EQ(RunOutput("chown", {"-R", "65534:65534", attacker}).error, std::nullopt);

  struct Var {
    const char* name;
    std::string value;
  };
  const Var vars[] = {{"HOME", attacker + "/home"}, {"PYTHONPATH", attacker + "/lib"},
                      {"BASH_ENV", attacker + "/bash_env"}, {"ENV", attacker + "/bash_env"}};
  for (const auto& v : vars) ::setenv(v.name, v.value.c_str(), 1);
  // The current directory is part of the setup too: python3 -c puts it first on the module path.
  ASSERT_EQ(::chdir(attacker.c_str()), 0);
  const ViewRun run = RunView([] { return ShowCertificate({}); });
  ASSERT_EQ(::chdir("/"), 0);
  // The process is shared with the other tests, so the variables are cleared again before the
  // checks.
  for (const auto& v : vars) ::unsetenv(v.name);
  ::setenv("HOME", "/root", 1);

  EXPECT_EQ(run.out, want);
  EXPECT_EQ(run.error, "<none>");
  EXPECT_FALSE(std::filesystem::exists(marker)) << ReadFile(marker).value_or("");
}

TEST_F(ShowCertificateTest, ApiDown) {
  // The three runs strip away one thing at a time: first the server, then the certificate volume,
  // then the whole volumes directory. Their results are only compared at the end.
  api_->Stop();
  const ViewRun withVolume = RunView([] { return ShowCertificate({}); });
  std::filesystem::remove_all(std::string(kVolumes) + "/korvane_certs");
  const ViewRun withoutVolume = RunView([] { return ShowCertificate({}); });
  std::filesystem::remove_all(kVolumes);
  const ViewRun withoutDirectory = RunView([] { return ShowCertificate({}); });
  // The suite's pointer must hold a running server again before the checks, since later tests call
  // SetRoutes on it and the suite's teardown deletes it.
  delete api_;
  api_ = new ApiServer(SslRoute(R"({"status": 200, "body": {"data": []}})"));

  EXPECT_EQ(withVolume.out, HeaderBytes("SSL Zertifikate") + kUnreachable + "  Zertifikate-Volume: korvane_certs\n\n");
  // Without the volume its line disappears and only the closing blank line stays. A missing
  // directory gives the same output, not an error.
  EXPECT_EQ(withoutVolume.out, HeaderBytes("SSL Zertifikate") + kUnreachable + "\n");
  EXPECT_EQ(withoutDirectory.out, HeaderBytes("SSL Zertifikate") + kUnreachable + "\n");
  EXPECT_EQ(withVolume.error, "<none>");
}

}  // namespace
}  // namespace korvane::commands
