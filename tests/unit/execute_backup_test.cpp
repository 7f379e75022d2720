// Sizes, names and command lines of the backup and restore commands.

#include "shell/commands/execute_backup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "shell/commands/common.h"
#include "shell/commands/execute.h"

namespace korvane::commands {
namespace {

constexpr std::int64_t kKi = 1024;

TEST(FormatBytes, UnitsAndRounding) {
  struct Case {
    std::int64_t bytes;
    std::string_view want;
  };
  const Case cases[] = {
      {0, "0 B"},
      {1, "1 B"},
      {512, "512 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1126, "1.1 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},  // integer quotient 1023 keeps the unit at K
      {1048576, "1.0 MB"},
      {kKi * kKi * kKi - 1, "1024.0 MB"},
      {kKi * kKi * kKi, "1.0 GB"},
      {5 * kKi * kKi * kKi / 2, "2.5 GB"},
      {kKi * kKi * kKi * kKi, "1.0 TB"},
      {kKi * kKi * kKi * kKi * kKi, "1.0 PB"},
      {kKi * kKi * kKi * kKi * kKi * kKi, "1.0 EB"},
      {std::numeric_limits<std::int64_t>::max(), "8.0 EB"},
      {-1, "-1 B"},
      {-1536, "-1536 B"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808 B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(formatBytes(c.bytes), c.want);
  }
}

std::tm makeTm(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(BackupNames, TimestampArchiveAndDump) {
  struct Case {
    std::tm local;
    std::string_view stamp;
  };
  const Case cases[] = {
      {makeTm(2024, 1, 5, 7, 3, 9), "20240105-070309"},
      {makeTm(2024, 12, 31, 23, 59, 59), "20241231-235959"},
      {makeTm(2031, 2, 28, 0, 0, 0), "20310228-000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stamp));
    const std::string stamp = backupTimestamp(c.local);
    EXPECT_EQ(stamp, c.stamp);
    EXPECT_EQ(backupArchivePath(stamp), "/var/backups/korvane/backup-" + stamp + ".tar.gz");
    EXPECT_EQ(databaseDumpPath(stamp), "/tmp/korvane-db-" + stamp + ".sql");
  }
}

TEST(BackupTarLine, ListsOnlyTheGivenPathsInOrder) {
  EXPECT_EQ(backupSources("/tmp/korvane-db-1.sql"),
            (std::vector<std::string>{"/tmp/korvane-db-1.sql", "/etc/korvane", "/etc/keepalived", "/etc/netplan",
                                      "/opt/korvane/.env", "/opt/korvane/.version"}));
  struct Case {
    std::vector<std::string> paths;
    std::string_view want;
  };
  const Case cases[] = {
      {{"/tmp/korvane-db-x.sql", "/etc/korvane", "/etc/keepalived", "/etc/netplan", "/opt/korvane/.env",
        "/opt/korvane/.version"},
       "tar czf /var/backups/korvane/backup-x.tar.gz 2>/dev/null /tmp/korvane-db-x.sql /etc/korvane "
       "/etc/keepalived /etc/netplan /opt/korvane/.env /opt/korvane/.version"},
      {{"/tmp/korvane-db-x.sql", "/etc/netplan"},
       "tar czf /var/backups/korvane/backup-x.tar.gz 2>/dev/null /tmp/korvane-db-x.sql /etc/netplan"},
      {{}, "tar czf /var/backups/korvane/backup-x.tar.gz 2>/dev/null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.want));
    EXPECT_EQ(backupTarLine("/var/backups/korvane/backup-x.tar.gz", c.paths), c.want);
  }
}

TEST(RestoreTarArgs, ThePathStaysOneLocalFileArgument) {
  struct Case {
    std::string path;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"/var/backups/korvane/backup-1.tar.gz", {"xzf", "/var/backups/korvane/backup-1.tar.gz", "--force-local", "-C", "/"}},
      {"/tmp/mein backup.tar.gz", {"xzf", "/tmp/mein backup.tar.gz", "--force-local", "-C", "/"}},
      {"--to-command=sh", {"xzf", "--to-command=sh", "--force-local", "-C", "/"}},
      {"host:backup.tar.gz", {"xzf", "host:backup.tar.gz", "--force-local", "-C", "/"}},
      {"$(reboot); x", {"xzf", "$(reboot); x", "--force-local", "-C", "/"}},
      {"-", {"xzf", "./-", "--force-local", "-C", "/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(restoreTarArgs(c.path), c.want);
  }
}

TEST(ExecuteRestore, WrongWordsGiveTheUsageBeforeAnythingElse) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"config"}, {"backup.tar.gz"}, {"Config", "backup.tar.gz"}, {"backup", "backup.tar.gz"}};
  for (const auto& words : cases) {
    SCOPED_TRACE(words.size());
    OutputCapture out;
    const auto err = ExecuteRestore(words);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "usage: execute restore config <backup-datei.tar.gz>");
    EXPECT_EQ(out.text(), "");
  }
}

}  // namespace
}  // namespace korvane::commands
