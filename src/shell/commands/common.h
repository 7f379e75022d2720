#pragma once
// Console output and input shared by all shell commands: colour wrappers, section
// header, rules, rows and table rows, coloured lines, "Abgebrochen.", badges, the yes/no
// question, and the root check. Child processes and
// file reading come from the core (process.h, files.h) and are used through here too.

#include <chrono>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/files.h"
#include "core/glyphs.h"
#include "core/process.h"

namespace korvane::commands {

// ---- Output sink ------------------------------------------------------------------

// Every line a command prints goes through Print: standard output by default.
void Print(std::string_view text);

// What Print and PrintError let through: under Console the console font's
// substitutes (core/glyphs.h). Unicode until the session sets it.
void SetOutputGlyphs(GlyphProfile stdoutProfile, GlyphProfile stderrProfile);
// Text for standard error (the red error blocks), with its own glyph profile.
void PrintError(std::string_view text);

// While alive, Print and PrintError append to strings instead of standard output and
// standard error (tests).
class OutputCapture {
 public:
  OutputCapture();
  ~OutputCapture();
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;
  const std::string& text() const { return text_; }
  const std::string& errors() const { return errors_; }

 private:
  std::string text_;
  std::string errors_;
  std::function<void(std::string_view)> previous_;
  std::function<void(std::string_view)> previousErrors_;
};

// ---- Input source -----------------------------------------------------------------

// One line from standard input without its line feed; absent at end of input or on a
// read error. Reads byte by byte so nothing beyond the line is taken from a pipe that
// the line editor reads next. A line over kMaxLineBytes (65,536) is consumed and counts
// as absent.
std::optional<std::string> ReadLine();

// While alive, ReadLine reads from the given bytes instead of standard input (tests).
class InputScript {
 public:
  explicit InputScript(std::string bytes);
  ~InputScript();
  InputScript(const InputScript&) = delete;
  InputScript& operator=(const InputScript&) = delete;

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
  std::function<int()> previous_;
};

// ---- Colours ----------------------------------------------------------------------

std::string Bold_(std::string_view text);
std::string Dim_(std::string_view text);
std::string Cyan_(std::string_view text);
std::string Green_(std::string_view text);
std::string Red_(std::string_view text);
std::string Yellow_(std::string_view text);

// The palette by meaning: the same sequences as the colour each is named after.
std::string Label_(std::string_view text);    // Cyan_: a row's label, a command or step named
std::string Value_(std::string_view text);    // Cyan_: a value, name or host being shown
std::string Ok_(std::string_view text);       // Green_: success, a healthy state
std::string Warning_(std::string_view text);  // Yellow_: a notice, a questionable state
std::string Error_(std::string_view text);    // Red_: a failure, a bad state, a danger
std::string Hint_(std::string_view text);     // Dim_: a hint, secondary detail, rules and column heads

// ---- Layout -----------------------------------------------------------------------

// Empty line, bold title, dim rule of 54 "─".
void Header(std::string_view title);
// Dim rule of 54 "─".
void Divider();

// "─" `width` times, bare.
std::string Rule(int width);
// A table's rule under its heads: "  " + dim rule + "\n".
std::string RuleLine(int width);

// One column of a table row: the text left-aligned in `width` code points, like "%-Ns"
// (a coloured text's escape characters count too); width 0 leaves it as it is.
struct Column {
  std::string_view text;
  std::size_t width = 0;
};
// "  " + the columns, one blank between them, + "\n".
std::string TableRow(std::initializer_list<Column> columns);

// A colour by meaning (Ok_, Warning_, ...) or from the palette.
using Colour = std::string (*)(std::string_view);
// "  " + the text in its colour + "\n"; the indent stays uncoloured.
std::string ColouredLine(Colour colour, std::string_view text);
void PrintColouredLine(Colour colour, std::string_view text);
// "  Abgebrochen.\n", the answer to a declined question, noted for the journal entry;
// the command ends there, successfully.
Status PrintCancelled();
// "  %-24s %s\n" with the cyan "label:" in the field (its escape characters count too).
void Row(std::string_view label, std::string_view value);
std::string FormatRow(std::string_view label, std::string_view value);

// Whether the session's standard output is a terminal (set by the session): output that
// only a terminal should get in colour asks here.
void SetOutputOnTerminal(bool terminal);
bool OutputOnTerminal();

// "● status" coloured by what the status says.
std::string StatusBadge(std::string_view status);

// "%d Tage, %d Std, %d Min", "%d Std, %d Min" or "%d Min".
std::string FormatUptime(std::chrono::nanoseconds duration);

// ---- Questions --------------------------------------------------------------------

// Asks "question [j/N]: "; true only for j, ja, y or yes in any case.
bool Confirm(std::string_view question);
// Prints the prompt as it is and returns the trimmed line, empty at end of input.
std::string ReadInput(std::string_view prompt);

// ---- Rights -----------------------------------------------------------------------

bool IsRoot();
// RequireRoot's error text.
inline constexpr std::string_view kRootRequired = "Dieser Befehl erfordert Root-Rechte. Starte die Shell als root.";
Status RequireRoot();

}  // namespace korvane::commands
