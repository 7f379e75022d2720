#pragma once
// Long output on a terminal goes through less, as consoles without scrollback need: a
// command's own lines and those of the children it runs all reach one pager.

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/fd.h"
#include "core/process.h"
#include "core/signals.h"

namespace korvane::shell {

// Whether the session's output may be paged: typed at a terminal, shown on one whose type
// is known and can do more than a teletype.
bool PagingWanted(bool inputIsTerminal, bool outputIsTerminal, const char* term);

// What less runs with besides the usual child environment: output that fits one screen
// printed at once, colours kept, long lines cut, q and Ctrl+C to leave; no shell escape,
// editor, log file or history file; UTF-8 characters (`ctype`: our LC_CTYPE, if any).
std::vector<std::string> PagerEnvironment(const char* ctype);

// While alive, standard output is the pager's input. Without less, or when it cannot
// start, output goes out as ever.
class PagedOutput {
 public:
  explicit PagedOutput(bool wanted);
  ~PagedOutput();
  PagedOutput(const PagedOutput&) = delete;
  PagedOutput& operator=(const PagedOutput&) = delete;

  // Standard output back, and the wait until the operator has read it all (or left).
  void finish();
  // Whether the operator left the pager before the command had written everything.
  bool leftEarly() const { return leftEarly_; }

 private:
  std::optional<ScopedSignalActions> quietPipe_;  // a write into a closed pager fails, quietly
  std::optional<FedChild> pager_;
  std::optional<ScopedSignalActions> ending_;  // SIGTERM and SIGHUP end less first
  Fd terminal_;  // our standard output while the pager has it
  bool leftEarly_ = false;
};


}  // namespace korvane::shell
