#pragma once
// The apply run in the journal: the configuration at its start, each step's result
// line, and how it ended. No password ever goes into an entry.

#include <string>
#include <vector>

#include "core/journal.h"
#include "setup-wizard/apply.h"
#include "setup-wizard/config.h"

namespace korvane::setup {

// The entries, built apart from sending so that tests can read them.
journal::Entry applyStartEntry(const Config& cfg);
journal::Entry applyStepEntry(const std::string& line);
journal::Entry applyEndEntry(const ApplyResult& result);

void recordApplyStart(const Config& cfg);
void recordApplySteps(const std::vector<std::string>& lines);
void recordApplyEnd(const ApplyResult& result);

}  // namespace korvane::setup
