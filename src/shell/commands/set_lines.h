#pragma once
// The one-line shapes the set commands print: two blanks, the coloured text, a line feed.

#include <string>
#include <string_view>

#include "shell/commands/common.h"

namespace korvane::commands {

inline void OkLine(std::string_view text) { Print("  " + Ok_(text) + "\n"); }
inline void WarningLine(std::string_view text) { Print("  " + Warning_(text) + "\n"); }
inline void HintLine(std::string_view text) { Print("  " + Hint_(text) + "\n"); }

}  // namespace korvane::commands
