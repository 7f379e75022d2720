// Sizes, names and command lines of the backup and restore commands.

#include "shell/commands/execute_backup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/text.h"
#include "shell/commands/common.h"
#include "shell/commands/execute.h"
#include "shell/router.h"

namespace korvane::commands {
namespace {

constexpr std::int64_t kKi = 1024;

// Only counts of 1024 and more are scaled, so a negative one prints whole, down to the minimum,
// which has no positive counterpart. The unit is picked by integer division and the decimal
// rounded afterwards: 1126 / 1024 is 1.0996 and shows as 1.1 KB, and the largest value divides to
// 7 whole EB yet shows as 8.0 EB.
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

// Takes the date as people write it. std::tm counts years from 1900 and months from 0, so the year
// 2024 and month 12 are stored as 124 and 11. Fields not set here stay zero through the braces.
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

// One stamp names both the archive and the dump, so the two can be matched. Its parts are padded
// with zeros to a fixed width, which also makes the names sort by time.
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

// tar applies -C to the names after it: the dump is read below the stage directory and the rest
// below the root, under the relative names that backupMembers demands. Without paths the second -C
// goes too. A second hard link to a file would normally be stored as a link, which backupMembers
// refuses; --hard-dereference stores the content instead.
TEST(BackupTarArgs, MembersKeepTheirAbsoluteNamesWithoutTheSlash) {
  EXPECT_EQ(backupSources("/tmp/korvane-db-1.sql"),
            (std::vector<std::string>{"/tmp/korvane-db-1.sql", "/etc/korvane", "/etc/keepalived", "/etc/netplan",
                                      "/opt/korvane/.env", "/opt/korvane/.version"}));
  const std::string stage = "/var/backups/korvane/.korvane-a1B2c3";
  struct Case {
    std::vector<std::string> paths;
    std::vector<std::string> leftOut;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{"/etc/korvane", "/etc/keepalived", "/etc/netplan", "/opt/korvane/.env", "/opt/korvane/.version"},
       {},
       {"czf", "-", "--hard-dereference", "-C", stage, "tmp/korvane-db-x.sql", "-C", "/", "etc/korvane",
        "etc/keepalived", "etc/netplan", "opt/korvane/.env", "opt/korvane/.version"}},
      {{"/etc/netplan"},
       {},
       {"czf", "-", "--hard-dereference", "-C", stage, "tmp/korvane-db-x.sql", "-C", "/", "etc/netplan"}},
      {{}, {}, {"czf", "-", "--hard-dereference", "-C", stage, "tmp/korvane-db-x.sql"}},
      // Left-out names are matched whole and literally, whatever characters they hold.
      {{"/etc/korvane"},
       {"/etc/korvane/link", "/etc/korvane/*[x]?"},
       {"czf", "-", "--hard-dereference", "--anchored", "--no-wildcards", "--exclude=etc/korvane/link",
        "--exclude=etc/korvane/*[x]?", "-C", stage, "tmp/korvane-db-x.sql", "-C", "/", "etc/korvane"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paths.size());
    EXPECT_EQ(backupTarArgs(stage, "/tmp/korvane-db-x.sql", c.paths, c.leftOut), c.want);
  }
}

// Gives a header whose size passes the checks by default, so a case sets just the field it is
// about.
ArchiveMember header(MemberType type, std::string name, std::int64_t size = 123, std::string link = "") {
  ArchiveMember m;
  m.name = std::move(name);
  m.type = type;
  m.linkTarget = std::move(link);
  m.size = size;
  m.permissions = 0644;
  return m;
}

ArchiveMember file(std::string name, std::int64_t size = 123) { return header(MemberType::kFile, std::move(name), size); }
ArchiveMember dir(std::string name) { return header(MemberType::kDirectory, std::move(name), 0); }

// A name has to fit by place and by type: etc/korvane is accepted as a directory and refused as a
// file, and etc/korvane-evil/x fails because a shared beginning is not enough without the slash.
TEST(BackupMembers, OnlyPlainFilesAndDirectoriesOfTheBackedUpSet) {
  const std::vector<ArchiveMember> good = {
      file("tmp/korvane-db-20261215-103000.sql"), dir("etc/korvane/"), file("etc/korvane/ha.conf"),
      file("etc/korvane/name with blanks "),     dir("etc/keepalived/"), dir("etc/netplan/sub/"),
      file("etc/netplan/01-korvane.yaml"),       file("opt/korvane/.env"), file("opt/korvane/.version"),
      file("etc/korvane/back\\slash")};
  const auto members = backupMembers(good);
  ASSERT_TRUE(members.ok()) << members.error->message;
  std::vector<std::string> names;
  // The result holds directory names without their closing slash and a flag instead, so the slash
  // is put back for the comparison. Order, trailing blanks and backslashes come through unchanged.
  for (const auto& m : members.value) names.push_back(m.name + (m.directory ? "/" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"tmp/korvane-db-20261215-103000.sql", "etc/korvane/",
                                             "etc/korvane/ha.conf", "etc/korvane/name with blanks ",
                                             "etc/keepalived/", "etc/netplan/sub/", "etc/netplan/01-korvane.yaml",
                                             "opt/korvane/.env", "opt/korvane/.version", "etc/korvane/back\\slash"}));

  const std::string_view kBad = "Ungültiges Backup-Archiv: ";
  ArchiveMember unnamed = file("x");
  unnamed.name.reset();
  ArchiveMember unsized = file("etc/korvane/ha.conf");
  unsized.size.reset();
  struct Case {
    ArchiveMember member;
    std::string want;  // after the common start
  };
  // The last two cases lean on the good list, which already holds the file etc/korvane/ha.conf.
  // For ha.conf/x the message names the file that stands where a directory is needed, not the
  // entry below it.
  const Case cases[] = {
      {file("/etc/korvane/ha.conf"), "/etc/korvane/ha.conf: absoluter Pfad"},
      {file("etc/korvane/../../root/.ssh/authorized_keys"),
       "etc/korvane/../../root/.ssh/authorized_keys: enthält \"..\""},
      {header(MemberType::kSymlink, "etc/korvane/ha.conf", 0, "/etc/shadow"),
       "etc/korvane/ha.conf -> /etc/shadow: symbolische Verknüpfung"},
      {header(MemberType::kHardLink, "etc/korvane/x", 0, "etc/korvane/ha.conf"),
       "etc/korvane/x link to etc/korvane/ha.conf: harte Verknüpfung"},
      {header(MemberType::kCharDevice, "etc/korvane/null"), "etc/korvane/null: Gerätedatei"},
      {header(MemberType::kBlockDevice, "etc/netplan/sda"), "etc/netplan/sda: Gerätedatei"},
      {header(MemberType::kFifo, "etc/korvane/fifo"), "etc/korvane/fifo: FIFO"},
      {header(MemberType::kOther, "etc/korvane/socket"), "etc/korvane/socket: weder Datei noch Verzeichnis"},
      {file("etc/passwd"), "etc/passwd: gehört nicht zu einem Backup"},
      {dir("etc/"), "etc: gehört nicht zu einem Backup"},
      {file("etc/korvane"), "etc/korvane: gehört nicht zu einem Backup"},
      {file("etc/korvane-evil/x"), "etc/korvane-evil/x: gehört nicht zu einem Backup"},
      {file("opt/korvane/docker-compose.yml"), "opt/korvane/docker-compose.yml: gehört nicht zu einem Backup"},
      {file("tmp/korvane-db-2026121-103000x.sql"), "tmp/korvane-db-2026121-103000x.sql: gehört nicht zu einem Backup"},
      {file("tmp/korvane-db-20261215-103000.sql/x"),
       "tmp/korvane-db-20261215-103000.sql/x: gehört nicht zu einem Backup"},
      {file("./etc/korvane/ha.conf"), "./etc/korvane/ha.conf: ungültiger Name"},
      {file("etc/korvane//ha.conf"), "etc/korvane//ha.conf: ungültiger Name"},
      {file("etc/korvane/ha.conf/"), "etc/korvane/ha.conf/: ungültiger Name"},
      // Control bytes never reach the terminal, not even in the refusal.
      {file("etc/korvane/a\nb\033[2J"), "etc/korvane/a?b?[2J: ungültiger Name"},
      {unnamed, "Eintrag ohne lesbaren Namen"},
      {unsized, "etc/korvane/ha.conf: ohne Größe"},
      {file("etc/korvane/big", kMaxMemberBytes + 1), "etc/korvane/big: größer als 16 MiB"},
      {file("etc/korvane/negative", -1), "etc/korvane/negative: ohne Größe"},
      {file("etc/korvane/ha.conf"), "etc/korvane/ha.conf: doppelt"},
      {file("etc/korvane/ha.conf/x"), "etc/korvane/ha.conf: Datei und Verzeichnis zugleich"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // A bad member spoils the whole archive wherever it stands.
    for (const bool first : {true, false}) {
      std::vector<ArchiveMember> headers = good;
      // Putting the bad header first and then last shows that a clash is found in either order:
      // the entry below ha.conf may come before the file or after it, with the same message.
      headers.insert(first ? headers.begin() : headers.end(), c.member);
      const auto got = backupMembers(headers);
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error->message, std::string(kBad) + c.want);
    }
  }
  const auto none = backupMembers({});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error->message, std::string(kBad) + "enthält keine Dateien");
}

TEST(BackupMembers, TheSumAndTheCountAreBounded) {
  struct Case {
    std::string name;
    std::vector<ArchiveMember> headers;
    std::string want;  // empty: accepted
  };
  std::vector<ArchiveMember> atSum, overSum, atCount, overCount;
  // Distinct names keep the duplicate check out of the way. Four files of kMaxMemberBytes, 16 MiB
  // each, come to exactly 64 MiB and pass, while one byte more fails, so both limits are
  // inclusive.
  for (int i = 0; i < 4; ++i) atSum.push_back(file("etc/korvane/f" + std::to_string(i), kMaxMemberBytes));
  overSum = atSum;
  overSum.push_back(file("etc/korvane/one-more", 1));
  for (std::size_t i = 0; i < kMaxMembers; ++i) atCount.push_back(file("etc/korvane/n" + std::to_string(i), 0));
  overCount = atCount;
  overCount.push_back(file("etc/korvane/one-more", 0));
  const Case cases[] = {
      {"64 MiB in four members", atSum, ""},
      {"one byte more", overSum, "Ungültiges Backup-Archiv: zusammen größer als 64 MiB"},
      {"the most members", atCount, ""},
      {"one member more", overCount, "Ungültiges Backup-Archiv: mehr als 10000 Einträge"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = backupMembers(c.headers);
    EXPECT_EQ(got.error ? got.error->message : "", c.want);
  }
}

// Levels, components and length are judged at the header, in one pass: a name of
// 800 KB or of 20,000 levels costs no more than reading it.
TEST(BackupMembers, NamesAreBoundedInLevelsPartsAndLength) {
  // The count includes the two fixed parts and the final f: levels(32) is etc, korvane, 29 times
  // d, and f. The loop therefore starts at 3.
  const auto levels = [](std::size_t count) {
    std::string name = "etc/korvane";
    for (std::size_t i = 3; i < count; ++i) name += "/d";
    return name + "/f";
  };
  const std::string part255 = "etc/korvane/" + std::string(255, 'p');
  // Parts of 200 bytes and a slash are added while they fit: 12 + 5 * 201 = 1017, and 7 more bytes
  // fill up to 1024. No part passes 255, so only the length is under test.
  std::string bytes1024 = "etc/korvane/";
  while (bytes1024.size() + 201 <= 1024) bytes1024 += std::string(200, 'b') + "/";
  bytes1024 += std::string(1024 - bytes1024.size(), 'b');
  ASSERT_EQ(bytes1024.size(), 1024u);
  // This name breaks two limits, with too many levels and 40,011 bytes; the length is the one
  // reported. The same holds for the wide name, whose single part is too long as well.
  std::string deep = "etc/korvane";
  for (int i = 0; i < 20000; ++i) deep += "/d";
  const std::string wide = "etc/korvane/" + std::string(800 * 1024, 'w');
  // The directory and the x's make 63 bytes, so the two bytes of ü are the 64th and 65th. A cut at
  // 64 would split it, and the message stops at 63.
  const std::string twoBytes = "etc/korvane/" + std::string(51, 'x') + "ü" + std::string(300, 'y');
  struct Case {
    std::string name;
    std::string member;
    std::string want;  // empty: admitted
  };
  const Case cases[] = {
      {"32 levels", levels(32), ""},
      {"33 levels", levels(33), levels(33).substr(0, 64) + "...: mehr als 32 Verzeichnisebenen"},
      {"a part of 255 bytes", part255, ""},
      {"a part of 256 bytes", part255 + "p", part255.substr(0, 64) + "...: Namensteil länger als 255 Bytes"},
      {"1024 bytes", bytes1024, ""},
      {"1025 bytes", bytes1024 + "b", bytes1024.substr(0, 64) + "...: Name länger als 1024 Bytes"},
      {"20,000 levels", deep, deep.substr(0, 64) + "...: Name länger als 1024 Bytes"},
      {"800 KB", wide, wide.substr(0, 64) + "...: Name länger als 1024 Bytes"},
      // The shown start never ends inside a character.
      {"cut before a two-byte character", twoBytes, twoBytes.substr(0, 63) + "...: Namensteil länger als 255 Bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = backupMembers({file(c.member)});
    EXPECT_EQ(got.error ? got.error->message : "", c.want.empty() ? "" : "Ungültiges Backup-Archiv: " + c.want);
  }
}

// A dump /tmp has no room for is admitted as such, and leaves the room for the next.
TEST(BackupMembers, ADumpOverTheRoomOfTmpIsPassedOver) {
  // The second argument is the room, here 1000 bytes. The dump of 2000 does not fit and is
  // flagged, but stays in the list; charged against the room, it would leave none for the one of
  // 900, which is not flagged.
  const auto got = backupMembers({file("tmp/korvane-db-20261215-103000.sql", 2000), file("etc/korvane/ha.conf", 10),
                                  file("tmp/korvane-db-20261216-103000.sql", 900)},
                                 1000);
  ASSERT_TRUE(got.ok()) << got.error->message;
  ASSERT_EQ(got.value.size(), 3u);
  EXPECT_TRUE(got.value[0].overTmp);
  EXPECT_FALSE(got.value[1].overTmp);
  EXPECT_FALSE(got.value[2].overTmp);
}

// The word config is compared case-sensitively and a file name has to follow, so Config, a missing
// name and a missing config fail alike. The usage comes back as the error and nothing is printed.
TEST(ExecuteRestore, WrongWordsGiveTheUsageBeforeAnythingElse) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"config"}, {"backup.tar.gz"}, {"Config", "backup.tar.gz"}, {"backup", "backup.tar.gz"}};
  for (const auto& words : cases) {
    SCOPED_TRACE(words.size());
    OutputCapture out;
    const auto err = shell::dispatch("execute restore " + Join(words, " "));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "usage: execute restore config <backup-datei.tar.gz>");
    EXPECT_EQ(out.text(), "");
  }
}

}  // namespace
}  // namespace korvane::commands
