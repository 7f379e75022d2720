#include "shell/commands/execute_common.h"

#include "core/process.h"
#include "shell/commands/common.h"

namespace korvane::commands {

void PrintColouredLine(Colour colour, std::string_view text) { Print("  " + colour(text) + "\n"); }

void PrintCancelled() { Print("  Abgebrochen.\n"); }

ProgressLine::ProgressLine(std::string_view text, Colour colour) { Print("  " + colour(text)); }

ProgressLine::ProgressLine(std::string_view text) : ProgressLine(text, Cyan_) {}

void ProgressLine::Finish(std::string_view mark) { Print(" " + std::string(mark) + "\n"); }

void ProgressLine::Ok() { Finish(Green_("✓")); }

void ProgressLine::Failed() { Finish(Red_("✗")); }

Status RunShutdown(const std::vector<std::string>& args) { return RunOutput("shutdown", args).error; }

}  // namespace korvane::commands
