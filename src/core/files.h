#pragma once
// Whole-file writes with a creation mode, directory creation, and the reading rules
// shared by both programs.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/paths.h"

namespace korvane {

// Replaces the whole content: a missing file is created with `mode` (before the umask),
// an existing one is truncated and keeps its mode and owner. No temporary file.
Status WriteFile(std::string_view path, std::string_view content, mode_t mode);
inline Status WriteFile(const paths::Spec& file, std::string_view content) {
  return WriteFile(file.path, content, file.mode);
}

// Creates the directory and any missing parents, each with `mode` (before the umask);
// an existing directory is left as it is.
Status MakeDirs(std::string_view path, mode_t mode);
inline Status MakeDirs(const paths::Spec& dir) { return MakeDirs(dir.path, dir.mode); }

// The whole file, or nothing when it cannot be read.
std::optional<std::string> ReadFile(std::string_view path);

// The file's content trimmed at both ends and cut before the first line feed; empty
// text when the file cannot be read. Also the rule for the version files.
std::string ReadFileFirstLine(std::string_view path);

// True when the path's status can be read (any kind of object).
bool FileExists(std::string_view path);

}  // namespace korvane
