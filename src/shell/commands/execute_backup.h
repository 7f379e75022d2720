#pragma once
// Pieces of `execute backup` and `execute restore`.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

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

// tar's arguments for the archive: the dump is read from below dumpRoot, the other
// (existing, absolute) paths from "/", and every member is named by its absolute path
// without the leading slash.
std::vector<std::string> backupTarArgs(std::string_view archivePath, std::string_view dumpRoot,
                                       std::string_view dumpPath, const std::vector<std::string>& paths);

// tar's arguments that list `archive` verbosely, and that unpack it into `dir`; the
// archive stays one local file whatever its name.
std::vector<std::string> restoreListArgs(const std::string& archive);
std::vector<std::string> restoreExtractArgs(const std::string& archive, const std::string& dir);

// One member a backup can hold: its name without the leading slash and a trailing "/".
struct ArchiveEntry {
  std::string name;
  bool directory = false;
};

// The members of a verbose, numeric listing (`tar --list --verbose --numeric-owner`),
// or the reason the archive is no backup: a member that is not a plain file or
// directory of the backed-up set, an absolute name, "..", a link, a device or FIFO, a
// line that is no member, or no member at all.
Result<std::vector<ArchiveEntry>> backupMembers(std::string_view listing);

}  // namespace korvane::commands
