// Word checks and small decisions of the execute commands that need no child program.

#include <gtest/gtest.h>

#include "shell/commands/common.h"
#include "shell/commands/execute_common.h"
#include "shell/commands/execute_ha.h"
#include "shell/commands/execute_power.h"

namespace korvane::commands {
namespace {

// Only the start of the line counts: images and headers are kernel packages, while linux-modules
// and linux-libc-dev are not. A leading blank is enough to miss, so lines must come in unindented.
TEST(ExecuteWords, KernelPackagesByLinePrefix) {
  struct Case {
    std::string_view line;
    bool kernel;
  };
  const Case cases[] = {
      {"linux-image-generic 6.1.0-18 → amd64", true},
      {"linux-image-6.1.0-18-amd64 6.1.0-18 → amd64", true},
      {"linux-headers-amd64 6.1.0-18 → amd64", true},
      {"linux-modules-6.1.0-18 6.1.0-18 → amd64", false},
      {"linux-libc-dev 6.1.0-18 → amd64", false},
      {" linux-image-generic 6.1.0-18 → amd64", false},
      {"openssl 3.0.11 → amd64", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    EXPECT_EQ(isKernelPackageLine(c.line), c.kernel);
  }
}

// The role may stand on a later line, but the line must begin with it: a blank or # in front, or
// different case, makes the answer no. Empty content counts as not master.
TEST(ExecuteWords, MasterRoleByLinePrefix) {
  struct Case {
    std::string_view content;
    bool master;
  };
  const Case cases[] = {
      {"HA_ROLE=master\nHA_LOCAL_IP=10.0.0.1\nHA_PEER_IPS=10.0.0.2\n", true},
      {"HA_LOCAL_IP=10.0.0.1\nHA_ROLE=master\n", true},
      {"HA_ROLE=masterful\n", true},  // a prefix, as the check is written
      {"HA_ROLE=master", true},
      {"HA_ROLE=backup\nHA_LOCAL_IP=10.0.0.2\n", false},
      {" HA_ROLE=master\n", false},
      {"HA_ROLE=Master\n", false},
      {"ha_role=master\n", false},
      {"# HA_ROLE=master\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.content));
    EXPECT_EQ(roleFileNamesMaster(ParseRoleFile(c.content)), c.master);
  }
}

// A ProgressLine shows its label, cyan unless another colour is given, and one call closes the
// line: Ok with a green mark, Failed with a red one. Finish takes its text as it is, so the ✓ of
// the third line stays uncoloured and the yellow of the fourth comes from the caller.
TEST(ExecuteOutput, ProgressAndColouredLinesExactBytes) {
  OutputCapture out;
  ProgressLine("Prüfe auf Updates...").Ok();
  ProgressLine("Entpacke Backup...").Failed();
  ProgressLine("Volumes löschen...", Red_).Finish("✓");
  ProgressLine("PostgreSQL Dump...").Finish(Yellow_("✗ (Container nicht erreichbar)"));
  PrintColouredLine(Green_, "DNS Cache geleert.");
  PrintCancelled();
  EXPECT_EQ(out.text(),
            "  \033[36mPrüfe auf Updates...\033[0m \033[32m✓\033[0m\n"
            "  \033[36mEntpacke Backup...\033[0m \033[31m✗\033[0m\n"
            "  \033[31mVolumes löschen...\033[0m ✓\n"
            "  \033[36mPostgreSQL Dump...\033[0m \033[33m✗ (Container nicht erreichbar)\033[0m\n"
            "  \033[32mDNS Cache geleert.\033[0m\n"
            "  Abgebrochen.\n");
}

}  // namespace
}  // namespace korvane::commands
