#pragma once
// Pieces of `execute backup` and `execute restore`.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "shell/archive_on_demand.h"

namespace korvane::commands {

// "512 B", "1.5 KB", "1.0 MB", ... up to "EB".
std::string formatBytes(std::int64_t bytes);

// yyyymmdd-hhmmss of the given local time.
std::string backupTimestamp(const std::tm& local);

// The archive of one backup, and where its database dump sits in the archive (without
// the leading slash) and after a restore.
std::string backupArchivePath(std::string_view timestamp);
std::string databaseDumpPath(std::string_view timestamp);

// The paths a backup packs, in archive order: the dump first.
std::vector<std::string> backupSources(std::string_view dumpPath);

// tar's arguments for the archive, written to standard output: the dump is read from
// below dumpRoot, the other (existing, absolute) paths from "/", and every member is
// named by its absolute path without the leading slash. Hard links go in as files of
// their own; the absolute paths in `leftOut` stay out.
std::vector<std::string> backupTarArgs(std::string_view dumpRoot, std::string_view dumpPath,
                                       const std::vector<std::string>& paths, const std::vector<std::string>& leftOut);

// What a restore would refuse among `paths` and all below them: symbolic links, devices,
// FIFOs and sockets, in walking order. Directories that cannot be read are passed over.
std::vector<std::string> unrestorablePaths(const std::vector<std::string>& paths);

// The most a restore takes: per configuration member (a sparse one counted whole), all
// configuration members together, and the number of members. A database dump is bounded
// only by the room it finds in /tmp.
inline constexpr std::int64_t kMaxMemberBytes = std::int64_t{16} << 20;
inline constexpr std::int64_t kMaxArchiveBytes = std::int64_t{64} << 20;
inline constexpr std::size_t kMaxMembers = 10000;
inline constexpr std::int64_t kNoDumpLimit = INT64_MAX;
// What a member's name may be, judged before anything else about it: what every file
// system here takes, with room to spare, and what no walk of its levels can choke on.
inline constexpr std::size_t kMaxNameBytes = 1024;
inline constexpr std::size_t kMaxNameLevels = 32;
inline constexpr std::size_t kMaxNamePartBytes = 255;

// One member a backup can hold: its name without the leading slash and a trailing "/".
struct ArchiveEntry {
  std::string name;
  bool directory = false;
  std::int64_t size = 0;
  mode_t permissions = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  bool dump = false;  // the database dump, bound for /tmp
  // A dump larger than the room left in /tmp: passed over, the configuration restored.
  bool overTmp = false;
};

// Judges a backup's members one header at a time, in archive order, so that a header is
// refused before any data behind it is read. Refused: a member that is not a plain file
// or directory of the backed-up set, an absolute name, "..", a link, a device or FIFO, a
// member or a sum above the limits, a name beyond kMaxName*, a name given twice, a name
// that is a file and a directory at once; after the last header, an archive without
// members. A dump larger than the room left for it is admitted as overTmp.
class BackupJudge {
 public:
  // `dumpLimit`: the most the dumps may hold together (the free space of /tmp).
  explicit BackupJudge(std::int64_t dumpLimit) : dumpLimit_(dumpLimit) {}
  Result<ArchiveEntry> Admit(const ArchiveMember& header);
  Status Finish() const;

 private:
  std::int64_t dumpLimit_;
  std::int64_t configurationBytes_ = 0;
  std::int64_t dumpBytes_ = 0;
  std::size_t count_ = 0;
  std::set<std::string, std::less<>> names_;
  std::set<std::string, std::less<>> files_;
  std::set<std::string, std::less<>> directories_;  // named or implied by a member below
};

// Every header of a gzip-compressed tar archive, read with libarchive without writing
// anything; reading stops after kMaxMembers + 1 headers.
Result<std::vector<ArchiveMember>> archiveHeaders(std::string_view bytes);

// The members of a backup, judged by the headers alone, or the reason the archive is
// no backup (see BackupJudge).
Result<std::vector<ArchiveEntry>> backupMembers(const std::vector<ArchiveMember>& headers,
                                                std::int64_t dumpLimit = kNoDumpLimit);

// Reads the whole archive once through `fd`, judging each header as it comes, and
// skips the data: the reason a restore would refuse it, or none.
Status checkRestorable(int fd);

// Reads a backup named as `execute restore config` takes it (a bare name from the store,
// or a path), judging every header as the restore does, and hands each admitted member
// to `take` with the reader at its data. Nothing is written; `shown` gets the archive's
// name as the restore's header shows it.
using BackupMemberReader = std::function<Status(const ArchiveEntry&, ArchiveReader&)>;
Status readNamedBackup(const std::string& word, std::string& shown, const BackupMemberReader& take);

}  // namespace korvane::commands
