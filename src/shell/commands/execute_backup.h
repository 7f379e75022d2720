#pragma once
// Pieces of `execute backup` and `execute restore`.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::commands {

// "512 B", "1.5 KB", "1.0 MB", ... up to "EB".
std::string formatBytes(std::int64_t bytes);

// yyyymmdd-hhmmss of the given local time.
std::string backupTimestamp(const std::tm& local);

// The archive and the temporary database dump of one backup.
std::string backupArchivePath(std::string_view timestamp);
std::string databaseDumpPath(std::string_view timestamp);

// The paths a backup packs, in archive order: the dump first.
std::vector<std::string> backupSources(std::string_view dumpPath);

// "tar czf <archive> 2>/dev/null <path>..." for the given (existing) paths.
std::string backupTarLine(std::string_view archivePath, const std::vector<std::string>& paths);

// The arguments that unpack `archive` over "/" without a shell.
std::vector<std::string> restoreTarArgs(const std::string& archive);

}  // namespace korvane::commands
