#pragma once
// Whole-file writes with a creation mode, directory creation, and the reading rules
// shared by both programs.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/fd.h"
#include "core/paths.h"

namespace korvane {

// Replaces the whole content atomically: the new content goes to a temporary file
// beside the target, which is synced and renamed over it, so a reader, a crash or a
// full disk sees the old file or the new one, never a torn one. A missing file is
// created with `mode` (before the umask); an existing one keeps its mode and owner.
// A symbolic link stays and its target is replaced. On failure the old file is left
// byte for byte as it was and no temporary file remains.
// Where the file cannot be replaced, only rewritten (a bind-mounted single file, a
// directory the writer may not change), it is rewritten in place.
Status WriteFile(std::string_view path, std::string_view content, mode_t mode);
inline Status WriteFile(const paths::FixedFile& file, std::string_view content) {
  return WriteFile(file.path, content, file.mode);
}

// The same replacement, but the file ends with exactly `mode` (the umask does not
// apply) and, when given, that owner, whatever an older file had.
using FileOwner = std::pair<uid_t, gid_t>;
Status WriteFileExact(std::string_view path, std::string_view content, mode_t mode,
                      std::optional<FileOwner> owner = std::nullopt);
inline Status WriteFileExact(const paths::FixedFile& file, std::string_view content,
                             std::optional<FileOwner> owner = std::nullopt) {
  return WriteFileExact(file.path, content, file.mode, owner);
}

// The directory that holds the file `path` names ("." for a bare name), and that name.
std::string DirectoryOf(std::string_view path);
std::string BaseNameOf(std::string_view path);

// Creates the directory and any missing parents, each with `mode` (before the umask);
// an existing directory is left as it is.
Status MakeDirs(std::string_view path, mode_t mode);
inline Status MakeDirs(const paths::FixedFile& dir) { return MakeDirs(dir.path, dir.mode); }

// The whole file, or nothing when it cannot be read.
std::optional<std::string> ReadFile(std::string_view path);

// The file's content trimmed at both ends and cut before the first line feed; empty
// text when the file cannot be read. Also the rule for the version files.
std::string ReadFileFirstLine(std::string_view path);

// The names in a directory, "." and ".." left out, in ascending byte order; nothing
// when it cannot be listed.
std::optional<std::vector<std::string>> ListDirectory(std::string_view path);
// The same for a directory the caller holds open.
std::optional<std::vector<std::string>> ListDirectoryAt(int dirFd);

// True when the path's status can be read (any kind of object).
bool FileExists(std::string_view path);

// ---- Working below one directory descriptor ------------------------------------------

// Opens the directory `path` for work through its descriptor: not through a link at its
// own name, and only when it is owned by root or `owner` and nobody else may write to it.
// The error reads "<path>: <what is wrong>"; `refused` tells a directory that could be
// opened but is not safe apart from one that could not be opened.
Result<Fd> OpenGuardedDirectory(std::string_view path, uid_t owner, bool& refused);

// A new file in `dirFd` under `prefix` and 16 random hex digits, opened for writing with
// O_EXCL and O_NOFOLLOW; `name` receives the name.
Result<Fd> CreateFileAt(int dirFd, std::string_view prefix, mode_t mode, std::string& name);

// A new directory in `dirFd` under `prefix` and 16 random hex digits; its name.
Result<std::string> CreateDirectoryAt(int dirFd, std::string_view prefix, mode_t mode);

// Removes `name` in `dirFd` and, for a directory of our own, all it holds, down to a
// fixed depth; links are removed, never followed, and a directory another account owns
// is left with what it holds. Best effort.
void RemoveTreeAt(int dirFd, const std::string& name);

}  // namespace korvane
