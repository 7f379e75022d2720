#include "shell/filtered_output.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <span>
#include <system_error>

#include "core/signals.h"
#include "shell/builtins.h"
#include "shell/commands/common.h"
#include "shell/pager.h"
#include "shell/recorded_dispatch.h"
#include "shell/router.h"

namespace korvane::shell {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

// The thread's loop: what the command writes, filtered, to where standard output was.
void passFiltered(Fd input, int output, FilterEngine engine) {
  std::string chunk(kChunkBytes, '\0');
  std::string shown;
  while (true) {
    const ssize_t n = ::read(input.get(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    shown.clear();
    engine.feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)), shown);
    // The pager left or the terminal went: the command's next writes fail as they would there.
    if (WriteAll(output, shown, WhenFull::kWait) != 0) return;
  }
  shown.clear();
  engine.finish(shown);
  (void)WriteAll(output, shown, WhenFull::kWait);
}

void collectPaged(const CommandNode& node, const std::string& path, std::string& names) {
  for (const CommandNode& route : node.routes) {
    if (route.isAlias()) continue;
    const std::string here = path.empty() ? std::string(route.word) : path + " " + std::string(route.word);
    if (route.paged) {
      names += (names.empty() ? "" : ", ") + here;
    } else {
      collectPaged(route, here, names);
    }
  }
}

// The command with its output through the pager and, when given, the filters.
Status runPaged(const Resolution& resolved, bool paged, const FilterChain* chain) {
  // Ctrl+C during a command ends the command's children, never the session.
  ScopedIgnoreInterrupts interruptsGoToChildren;
  PagedOutput pager(paged);
  std::optional<FilteredOutput> filtered;
  if (chain != nullptr) {
    filtered.emplace(*chain);
    // Unfiltered output is not what was asked for: nothing runs.
    if (!filtered->started()) return MakeError("Ausgabefilter konnte nicht starten");
  }
  Status err = dispatchRecorded(resolved);
  if (filtered) filtered->finish();
  pager.finish();
  // Left early, the rest of the view went nowhere; how its children took that is no news.
  if (pager.leftEarly()) err.reset();
  return err;
}

}  // namespace

FilteredOutput::FilteredOutput(FilterChain chain) {
  // 1. The pipe the command will write to; its reading end stays ours alone.
  std::fflush(stdout);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  Fd input(ends[0]);
  Fd commandSide(ends[1]);
  // 2. Standard output kept aside for the filters, the pipe in its place.
  downstream_ = Fd(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
  if (!downstream_.open()) return;
  if (::dup2(commandSide.get(), STDOUT_FILENO) < 0) {
    downstream_.reset();
    return;
  }
  // 3. The thread takes no signal: the session's handlers and waits stay on this one.
  sigset_t all;
  sigset_t previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &previous);
  try {
    filtering_.emplace(passFiltered, std::move(input), downstream_.get(), FilterEngine(std::move(chain)));
  } catch (const std::system_error&) {
    (void)::dup2(downstream_.get(), STDOUT_FILENO);
    downstream_.reset();
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

FilteredOutput::~FilteredOutput() { finish(); }

void FilteredOutput::finish() {
  if (!filtering_) return;
  std::fflush(stdout);
  // Our end of the pipe closes: the filters read to its end and pass on the rest.
  (void)::dup2(downstream_.get(), STDOUT_FILENO);
  filtering_->join();
  filtering_.reset();
  downstream_.reset();
}

std::string filteredCommands() {
  std::string names;
  collectPaged(commandTree(), "", names);
  return names;
}

Status runLine(const Resolution& resolved, bool paging) {
  // 1. Without filters, or with a word the table does not know (its error comes first), as ever.
  if (!resolved.filterStart || resolved.stop != Resolution::Stop::kNone) {
    return runPaged(resolved, paging && pagesOutput(resolved), nullptr);
  }
  // 2. Filters only where output pages; `?` after them lists them.
  if (!pagesOutput(resolved)) return filtersNotHere(filteredCommands());
  const std::span<const std::string> after = std::span<const std::string>(resolved.words).subspan(*resolved.filterStart + 1);
  if (!after.empty() && after.back() == "?") {
    std::vector<HelpRow> rows;
    for (FilterHelpRow& row : filterHelpRows(after.first(after.size() - 1))) {
      rows.push_back({std::move(row.form), row.description});
    }
    commands::Print(nextWordsHelp(rows));
    return std::nullopt;
  }
  // 3. The command, its output through the chain.
  Result<FilterChain> chain = parseFilters(after);
  if (chain.error) return chain.error;
  const bool filters = chain.value.changesOutput();
  return runPaged(resolved, paging && chain.value.paged(), filters ? &chain.value : nullptr);
}

}  // namespace korvane::shell
