#pragma once
// Pieces of `execute backup` and `execute restore`.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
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

// The most a restore takes: per member (a sparse one counted whole), all members
// together, and the number of members.
inline constexpr std::int64_t kMaxMemberBytes = std::int64_t{16} << 20;
inline constexpr std::int64_t kMaxArchiveBytes = std::int64_t{64} << 20;
inline constexpr std::size_t kMaxMembers = 10000;

// One member a backup can hold: its name without the leading slash and a trailing "/".
struct ArchiveEntry {
  std::string name;
  bool directory = false;
  std::int64_t size = 0;
  mode_t permissions = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Every header of a gzip-compressed tar archive, read with libarchive without writing
// anything; reading stops after kMaxMembers + 1 headers.
Result<std::vector<ArchiveMember>> archiveHeaders(std::string_view bytes);

// The members of a backup, judged by the headers alone, or the reason the archive is
// no backup: a member that is not a plain file or directory of the backed-up set, an
// absolute name, "..", a link, a device or FIFO, a member or a sum above the limits,
// a name given twice, or no member at all.
Result<std::vector<ArchiveEntry>> backupMembers(const std::vector<ArchiveMember>& headers);

}  // namespace korvane::commands
