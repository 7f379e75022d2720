#pragma once
// A line's output through its filters: while alive, standard output is a pipe that a
// thread of ours reads, filters and passes on to what standard output was (the pager's
// input or the terminal), so the command's own lines and its children's both pass.

#include <optional>
#include <string>
#include <thread>

#include "core/error.h"
#include "core/fd.h"
#include "shell/command_tree.h"
#include "shell/output_filter.h"
#include "shell/resolver.h"

namespace korvane::shell {

class FilteredOutput {
 public:
  explicit FilteredOutput(FilterChain chain);
  ~FilteredOutput();
  FilteredOutput(const FilteredOutput&) = delete;
  FilteredOutput& operator=(const FilteredOutput&) = delete;

  // Whether standard output goes through the filters now.
  bool started() const { return filtering_.has_value(); }
  // Standard output back, once the filters have passed on all they were given.
  void finish();

 private:
  Fd downstream_;  // our standard output while the filters have it
  std::optional<std::thread> filtering_;
};

// The commands whose output filters take (the paths of the paged nodes), as the error
// for any other names them.
std::string filteredCommands();

// Runs one resolved line: its words before a standalone "|" as the command, its output
// through the filters after it, and on a terminal that pages through the pager. A line
// without "|" runs as ever.
Status runLine(const Resolution& resolved, bool paging);

}  // namespace korvane::shell
