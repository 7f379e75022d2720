#pragma once
// The one-line shapes the set commands print: two blanks, the coloured text, a line feed.

#include <string>
#include <string_view>

#include "shell/commands/common.h"

namespace korvane::commands {

inline void GreenLine(std::string_view text) { Print("  " + Green_(text) + "\n"); }
inline void YellowLine(std::string_view text) { Print("  " + Yellow_(text) + "\n"); }
inline void DimLine(std::string_view text) { Print("  " + Dim_(text) + "\n"); }

}  // namespace korvane::commands
