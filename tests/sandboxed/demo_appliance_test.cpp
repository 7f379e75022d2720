// The demo appliance that scripts/seed-demo-appliance builds is the wizard's: its role
// file and keepalived.conf are what the wizard writes for a master, and the database
// the engine stand-in dumps goes into a backup and comes back with its restore.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>

#include "core/appliance_files.h"
#include "core/files.h"
#include "core/process.h"
#include "support/checks.h"
#include "support/execute.h"
#include "shell/commands/execute.h"
#include "shell/commands/execute_backup.h"

namespace korvane::commands {
namespace {

using namespace korvane::testing;

std::string Sh(const std::string& commandLine) {
  const auto run = RunCombined("bash", {"-c", commandLine});
  EXPECT_TRUE(run.ok()) << commandLine << "\n" << run.value;
  return run.value;
}

class DemoAppliance : public ::testing::Test {
 protected:
  // Children start with a cleaned environment: the sandbox's variables come from its file.
  static void SetUpTestSuite() {
    Sh(". /run/korvane-sandbox.env && '" KORVANE_SOURCE_DIR "/scripts/seed-demo-appliance'");
  }
  static void TearDownTestSuite() { Sh("systemctl stop keepalived"); }
};

TEST_F(DemoAppliance, TheClusterFilesAreTheWizardsForAMaster) {
  const auto conf = ReadFile("/etc/keepalived/keepalived.conf");
  ASSERT_TRUE(conf);
  // The VRRP password is each seed's own; everything else is the wizard's template.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*conf, m, std::regex("\n        auth_pass ([0-9a-f]{8})\n")));
  const KeepalivedConfig master{"MASTER", "eth0", kMasterPriority, "10.99.0.2", "10.99.0.3",
                                m[1],     "10.99.0.10", "24"};
  EXPECT_EQ(CheckKeepalivedConfig(master), std::nullopt);
  EXPECT_EQ(*conf, FormatKeepalivedConf(master));
  EXPECT_EQ(modeOf("/etc/keepalived/keepalived.conf"), 0600u);
  EXPECT_EQ(Slurp("/etc/korvane/ha.conf"), FormatRoleFile("master", "10.99.0.2", "10.99.0.3"));
  EXPECT_EQ(modeOf("/etc/korvane/ha.conf"), 0600u);
  EXPECT_TRUE(FileExists("/etc/korvane/.setup-complete"));
}

TEST_F(DemoAppliance, TheBackupHoldsTheDatabaseDumpAndTheRestorePutsItBack) {
  const std::string dump = Slurp(StatePath("docker/pg_dump"));
  ASSERT_NE(dump.find("PostgreSQL database dump complete"), std::string::npos);

  std::string output;
  {
    InputScript in("j\n");
    OutputCapture out;
    EXPECT_EQ(messageOf(ExecuteBackup({"config"})), "<none>");
    output = out.text();
  }
  EXPECT_NE(output.find("PostgreSQL Dump...\033[0m \033[32m✓"), std::string::npos) << output;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(output, m, std::regex("/var/backups/korvane/backup-([0-9]{8}-[0-9]{6})\\.tar\\.gz")));
  const std::string archive = m[0];
  const std::string dumpPath = databaseDumpPath(std::string(m[1]));
  EXPECT_FALSE(FileExists(dumpPath)) << "the backup leaves no dump behind";
  Sh("mkdir -p /tmp/unpacked && tar -xzf '" + archive + "' -C /tmp/unpacked '" + dumpPath.substr(1) + "'");
  EXPECT_EQ(Slurp("/tmp/unpacked" + dumpPath), dump);

  InputScript in("j\n");
  OutputCapture out;
  EXPECT_EQ(messageOf(ExecuteRestore({"config", archive})), "<none>");
  EXPECT_EQ(Slurp(dumpPath), dump);
}

}  // namespace
}  // namespace korvane::commands
