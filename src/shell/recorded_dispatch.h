#pragma once
// Dispatch as the session runs it: every `set` and `execute` command that got past its
// usage and root checks leaves one journal entry when it ends.

#include <string_view>

#include "core/error.h"
#include "shell/router.h"

namespace korvane::shell {

// dispatch(line), recorded.
Status dispatchRecorded(std::string_view line);
// The same for a line already split into words.
Status dispatchRecordedWords(const Args& words);

// Whether the first word is `set` or `execute` (or an alias of one).
bool changesSomething(const Args& words);

// Whether a command that ended with `err` stopped at its usage or root check: then it
// did nothing worth an entry.
bool stoppedAtChecks(const Status& err);

}  // namespace korvane::shell
