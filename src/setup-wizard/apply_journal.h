#pragma once
// The apply run in the journal: the configuration at its start, each step's result
// line, and how it ended. No password ever goes into an entry.

#include <string>
#include <string_view>
#include <vector>

#include "setup-wizard/apply.h"
#include "setup-wizard/config.h"

namespace korvane::setup {

// The journal's SYSLOG_IDENTIFIER of every entry of an apply run.
inline constexpr std::string_view kApplyJournalIdentifier = "korvane-setup";

void recordApplyStart(const Config& cfg);
void recordApplySteps(const std::vector<std::string>& lines);
void recordApplyEnd(const ApplyResult& result);

}  // namespace korvane::setup
