#pragma once
// Output shapes and the power-off call shared by the `execute` commands.

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace korvane::commands {

using Colour = std::string (*)(std::string_view);

// "  " + coloured text + "\n"; the indent stays uncoloured.
void PrintColouredLine(Colour colour, std::string_view text);

// "  Abgebrochen.\n", the answer to a declined question.
void PrintCancelled();

// A progress line: "  " + coloured text without a line break, later completed by
// " " + a mark and the line break.
class ProgressLine {
 public:
  explicit ProgressLine(std::string_view text, Colour colour);
  explicit ProgressLine(std::string_view text);  // cyan
  void Finish(std::string_view mark);             // " " + mark + "\n"
  void Ok();                                      // green ✓
  void Failed();                                  // red ✗
};

// Runs `shutdown` with the given arguments, its output discarded.
Status RunShutdown(const std::vector<std::string>& args);

}  // namespace korvane::commands
