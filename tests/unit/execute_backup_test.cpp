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

TEST(BackupTarArgs, MembersKeepTheirAbsoluteNamesWithoutTheSlash) {
  EXPECT_EQ(backupSources("/tmp/korvane-db-1.sql"),
            (std::vector<std::string>{"/tmp/korvane-db-1.sql", "/etc/korvane", "/etc/keepalived", "/etc/netplan",
                                      "/opt/korvane/.env", "/opt/korvane/.version"}));
  const std::string archive = "/var/backups/korvane/backup-x.tar.gz";
  const std::string stage = "/var/backups/korvane/.korvane-a1B2c3";
  struct Case {
    std::vector<std::string> paths;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{"/etc/korvane", "/etc/keepalived", "/etc/netplan", "/opt/korvane/.env", "/opt/korvane/.version"},
       {"czf", archive, "-C", stage, "tmp/korvane-db-x.sql", "-C", "/", "etc/korvane", "etc/keepalived", "etc/netplan",
        "opt/korvane/.env", "opt/korvane/.version"}},
      {{"/etc/netplan"}, {"czf", archive, "-C", stage, "tmp/korvane-db-x.sql", "-C", "/", "etc/netplan"}},
      {{}, {"czf", archive, "-C", stage, "tmp/korvane-db-x.sql"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paths.size());
    EXPECT_EQ(backupTarArgs(archive, stage, "/tmp/korvane-db-x.sql", c.paths), c.want);
  }
}

TEST(RestoreTarArgs, ThePathStaysOneLocalFileArgument) {
  struct Case {
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {"/var/backups/korvane/backup-1.tar.gz", "/var/backups/korvane/backup-1.tar.gz"},
      {"/tmp/mein backup.tar.gz", "/tmp/mein backup.tar.gz"},
      {"--to-command=sh", "--to-command=sh"},
      {"host:backup.tar.gz", "host:backup.tar.gz"},
      {"$(reboot); x", "$(reboot); x"},
      {"-", "./-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(restoreListArgs(c.path), (std::vector<std::string>{"--list", "--verbose", "--numeric-owner", "-z",
                                                                 "--force-local", "-f", c.want}));
    EXPECT_EQ(restoreExtractArgs(c.path, "/stage"),
              (std::vector<std::string>{"--extract", "-z", "--force-local", "-f", c.want, "-C", "/stage",
                                        "--same-owner", "--numeric-owner", "--same-permissions"}));
  }
}

// One line of `tar --list --verbose --numeric-owner` per member.
std::string listed(std::string_view typeAndMode, std::string_view name) {
  return std::string(typeAndMode) + " 0/0             123 2026-12-15 10:30 " + std::string(name) + "\n";
}

TEST(BackupMembers, OnlyPlainFilesAndDirectoriesOfTheBackedUpSet) {
  const std::string good = listed("-rw-------", "tmp/korvane-db-20261215-103000.sql") +
                           listed("drwxr-xr-x", "etc/korvane/") + listed("-rw-------", "etc/korvane/ha.conf") +
                           listed("-rw-r--r--", "etc/korvane/name with blanks") +
                           listed("drwxr-xr-x", "etc/keepalived/") + listed("drwxr-xr-x", "etc/netplan/sub/") +
                           listed("-rw-------", "etc/netplan/01-korvane.yaml") +
                           listed("-rw-------", "opt/korvane/.env") + listed("-rw-r--r--", "opt/korvane/.version");
  const auto members = backupMembers(good);
  ASSERT_TRUE(members.ok()) << members.error->message;
  std::vector<std::string> names;
  for (const auto& m : members.value) names.push_back(m.name + (m.directory ? "/" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"tmp/korvane-db-20261215-103000.sql", "etc/korvane/",
                                             "etc/korvane/ha.conf", "etc/korvane/name with blanks", "etc/keepalived/",
                                             "etc/netplan/sub/", "etc/netplan/01-korvane.yaml", "opt/korvane/.env",
                                             "opt/korvane/.version"}));

  const std::string_view kBad = "Ungültiges Backup-Archiv: ";
  struct Case {
    std::string listing;
    std::string want;  // after the common start
  };
  const Case cases[] = {
      {listed("-rw-r--r--", "/etc/korvane/ha.conf"), "/etc/korvane/ha.conf: absoluter Pfad"},
      {listed("-rw-r--r--", "etc/korvane/../../root/.ssh/authorized_keys"),
       "etc/korvane/../../root/.ssh/authorized_keys: enthält \"..\""},
      {listed("lrwxrwxrwx", "etc/korvane/ha.conf -> /etc/shadow"),
       "etc/korvane/ha.conf -> /etc/shadow: symbolische Verknüpfung"},
      {listed("hrw-r--r--", "etc/korvane/x link to etc/korvane/ha.conf"),
       "etc/korvane/x link to etc/korvane/ha.conf: harte Verknüpfung"},
      {listed("crw-r--r--", "etc/korvane/null"), "etc/korvane/null: Gerätedatei"},
      {listed("brw-r--r--", "etc/netplan/sda"), "etc/netplan/sda: Gerätedatei"},
      {listed("prw-r--r--", "etc/korvane/fifo"), "etc/korvane/fifo: FIFO"},
      {listed("Srw-r--r--", "etc/korvane/sparse"), "etc/korvane/sparse: weder Datei noch Verzeichnis"},
      {listed("-rw-r--r--", "etc/passwd"), "etc/passwd: gehört nicht zu einem Backup"},
      {listed("drwxr-xr-x", "etc/"), "etc: gehört nicht zu einem Backup"},
      {listed("-rw-r--r--", "etc/korvane"), "etc/korvane: gehört nicht zu einem Backup"},
      {listed("-rw-r--r--", "etc/korvane-evil/x"), "etc/korvane-evil/x: gehört nicht zu einem Backup"},
      {listed("-rw-r--r--", "opt/korvane/docker-compose.yml"),
       "opt/korvane/docker-compose.yml: gehört nicht zu einem Backup"},
      {listed("-rw-r--r--", "tmp/korvane-db-2026121-103000x.sql"),
       "tmp/korvane-db-2026121-103000x.sql: gehört nicht zu einem Backup"},
      {listed("-rw-r--r--", "tmp/korvane-db-20261215-103000.sql/x"),
       "tmp/korvane-db-20261215-103000.sql/x: gehört nicht zu einem Backup"},
      {listed("-rw-r--r--", "./etc/korvane/ha.conf"), "./etc/korvane/ha.conf: ungültiger Name"},
      {listed("-rw-r--r--", "etc/korvane//ha.conf"), "etc/korvane//ha.conf: ungültiger Name"},
      {listed("-rw-r--r--", "etc/korvane/a\\nb"), "etc/korvane/a\\nb: ungültiger Name"},
      {good + "garbage\n", "unlesbarer Eintrag: garbage"},
      {"", "enthält keine Dateien"},
      {"\n", "enthält keine Dateien"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listing);
    const auto got = backupMembers(c.listing);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error->message, std::string(kBad) + c.want);
    // A bad member spoils the whole archive wherever it stands.
    if (c.listing.find_first_not_of('\n') != std::string::npos) {
      EXPECT_FALSE(backupMembers(good + c.listing).ok());
    }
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
