#pragma once
// The shell's command history: one entry per line in a plain text file, appended as
// lines are accepted, trimmed to the newest entries when the shell starts. Only the
// file's end is read, so neither the start nor its memory grows with the file.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/fd.h"
#include "core/paths.h"

namespace korvane::shell {

inline constexpr std::size_t kHistoryLimit = 500;

// What a history file holds, read by the start-up rules.
struct ParsedHistory {
  std::vector<std::string> entries;  // trimmed, non-empty, the newest `limit`
  std::size_t lines = 0;             // every line the file held, empty ones included
  bool unterminated = false;         // the last line has no line feed
};

// Each line trimmed, empty ones skipped, the last `limit` entries kept.
ParsedHistory ParseHistory(std::string_view content, std::size_t limit);

// The same for the end of a file: unless `fromStart`, everything up to the first line
// feed is taken for the rest of a line that began before `tail` and is left out.
ParsedHistory ParseHistoryTail(std::string_view tail, bool fromStart, std::size_t limit);

class History {
 public:
  // Reads the end of the file and opens it for appending, creating it with `mode`
  // before the umask. A file of more than `limit` lines is replaced with the kept
  // entries, keeping its mode; a newest line over the read window (1 MiB) is left out. Only a regular file of the effective user with one name
  // is used, never through a link, in a directory that is checked first (root's: owned
  // by root and writable by nobody else). Anything else, or a file that cannot be read
  // or written, leaves a history in memory only; refusal() says why when it was refused
  // for safety.
  static History Open(std::string path, std::size_t limit = kHistoryLimit,
                      mode_t mode = paths::kRootHistoryMode);

  History() = default;

  // Oldest first.
  const std::vector<std::string>& entries() const { return entries_; }
  const std::string& path() const { return path_; }
  // "<path>: <what is wrong>" when the file was refused for safety (a link, a FIFO, a
  // hard link, another account's file, an unsafe directory); empty otherwise.
  const std::string& refusal() const { return refusal_; }

  // Records an accepted line unless it is blank or equal to the newest entry; true when
  // it was recorded. The file gets it at once, so a shell that ends abruptly keeps it;
  // when another session has replaced the file meanwhile, the file there now gets it.
  bool Add(std::string_view line);

  void Close();

 private:
  std::string path_;
  std::size_t limit_ = kHistoryLimit;
  std::vector<std::string> entries_;
  std::string refusal_;
  mode_t mode_ = paths::kRootHistoryMode;
  Fd dir_;  // the checked directory, to see whether the name still holds our file
  Fd fd_;

  void followCutFile();
};

// Index of the newest entry at or before `from` whose text contains `query`, ignoring
// case; -1 when none does. `position` receives the byte offset of the match. Costs time
// linear in the entries' length and the query's.
long FindInHistory(const std::vector<std::string>& entries, std::string_view query, long from,
                   std::size_t* position = nullptr);

// True when `text` contains `query` ignoring case; `position` gets the byte offset.
bool ContainsFolded(std::string_view text, std::string_view query, std::size_t* position = nullptr);

}  // namespace korvane::shell
