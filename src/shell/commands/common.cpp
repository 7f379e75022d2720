/*
 * Gives the commands their terminal input and output: text goes out through two replaceable sinks,
 * lines come in through a replaceable byte source, and colour and layout helpers build the strings
 * between. OutputCapture and InputScript swap the sinks or the source while they live and put the
 * former ones back in their destructors. This state is shared by the whole process, so a swap
 * affects whatever code prints or reads meanwhile. Confirm and PrintCancelled also report to the
 * command audit.
 */
#include "shell/commands/common.h"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/fd.h"
#include "core/line_reader.h"
#include "core/text.h"
#include "shell/commands/audit.h"

namespace korvane::commands {
namespace {

constexpr std::string_view kReset = "\033[0m";

// A closed terminal is nothing a command can mend, so a failed write is dropped.
void writeStdout(std::string_view text) { (void)WriteAll(STDOUT_FILENO, text); }
void writeStderr(std::string_view text) { (void)WriteAll(STDERR_FILENO, text); }

GlyphProfile gStdoutGlyphs = GlyphProfile::Unicode;
GlyphProfile gStderrGlyphs = GlyphProfile::Unicode;

int readStdinByte() {
  unsigned char c = 0;
  while (true) {
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    // A signal that interrupts the read is no end of input, so the read is repeated; a closed
    // input and other errors both end as kSourceEnd.
    if (n < 0 && errno == EINTR) continue;
    return kSourceEnd;
  }
}

std::function<void(std::string_view)>& sink() {
  static std::function<void(std::string_view)> current = writeStdout;
  return current;
}

std::function<void(std::string_view)>& errorSink() {
  static std::function<void(std::string_view)> current = writeStderr;
  return current;
}

std::function<int()>& source() {
  static std::function<int()> current = readStdinByte;
  return current;
}

std::string wrap(std::string_view sequence, std::string_view text) {
  std::string out;
  out.reserve(sequence.size() + text.size() + kReset.size());
  // The reset ends all attributes, so coloured text inside `text` also ends the outer colour: what
  // follows an inner Red_ within Bold_ is no longer bold.
  out.append(sequence).append(text).append(kReset);
  return out;
}

std::string rule() { return Dim_(Rule(54)) + "\n"; }

}  // namespace

// ---- Output sink ------------------------------------------------------------------

void Print(std::string_view text) {
  std::string substituted;
  sink()(ApplyGlyphProfile(text, gStdoutGlyphs, substituted));
}

void SetOutputGlyphs(GlyphProfile stdoutProfile, GlyphProfile stderrProfile) {
  gStdoutGlyphs = stdoutProfile;
  gStderrGlyphs = stderrProfile;
}

namespace {
bool gOutputOnTerminal = false;
}  // namespace

void SetOutputOnTerminal(bool terminal) { gOutputOnTerminal = terminal; }
bool OutputOnTerminal() { return gOutputOnTerminal; }

void PrintError(std::string_view text) {
  std::string substituted;
  errorSink()(ApplyGlyphProfile(text, gStderrGlyphs, substituted));
}

// The sinks hold `this`, so the object must stay where it is while it captures, and nested
// captures must end in reverse order, or a sink into a dead object is put back. Text arrives after
// the glyph substitution of Print or PrintError.
OutputCapture::OutputCapture() : previous_(sink()), previousErrors_(errorSink()) {
  sink() = [this](std::string_view text) { text_.append(text); };
  errorSink() = [this](std::string_view text) { errors_.append(text); };
}

OutputCapture::~OutputCapture() {
  sink() = previous_;
  errorSink() = previousErrors_;
}

// ---- Input source -----------------------------------------------------------------

std::optional<std::string> ReadLine() {
  LineRead read = ReadLineFrom(source());
  // A read that stops for another reason than a finished line gives none, even when some bytes had
  // arrived.
  if (read.end != LineEnd::kLine) return std::nullopt;
  return std::move(read.line);
}

InputScript::InputScript(std::string bytes) : bytes_(std::move(bytes)), previous_(source()) {
  // Once the bytes are used up, each further read gives kSourceEnd. A script of `j` and a line
  // feed therefore answers one Confirm with yes, and a second question counts as no.
  source() = [this]() { return pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_++]) : kSourceEnd; };
}

InputScript::~InputScript() { source() = previous_; }

// ---- Colours ----------------------------------------------------------------------

std::string Bold_(std::string_view text) { return wrap("\033[1m", text); }
std::string Dim_(std::string_view text) { return wrap("\033[2m", text); }
std::string Cyan_(std::string_view text) { return wrap("\033[36m", text); }
std::string Green_(std::string_view text) { return wrap("\033[32m", text); }
std::string Red_(std::string_view text) { return wrap("\033[31m", text); }
std::string Yellow_(std::string_view text) { return wrap("\033[33m", text); }

std::string Label_(std::string_view text) { return Cyan_(text); }
std::string Value_(std::string_view text) { return Cyan_(text); }
std::string Ok_(std::string_view text) { return Green_(text); }
std::string Warning_(std::string_view text) { return Yellow_(text); }
std::string Error_(std::string_view text) { return Red_(text); }
std::string Hint_(std::string_view text) { return Dim_(text); }

// ---- Layout -----------------------------------------------------------------------

void Header(std::string_view title) { Print("\n" + Bold_(title) + "\n" + rule()); }

void Divider() { Print(rule()); }

std::string Rule(int width) { return Repeat("─", width); }

std::string RuleLine(int width) { return ColouredLine(Hint_, Rule(width)); }

std::string TableRow(std::initializer_list<Column> columns) {
  std::string row = "  ";
  for (const Column& column : columns) {
    // The loop takes references, so the address tells the first column; with a copy the first one
    // would get a blank as well.
    if (&column != columns.begin()) row += ' ';
    row += column.width == 0 ? std::string(column.text) : PadRight(column.text, column.width);
  }
  return row + "\n";
}

std::string ColouredLine(Colour colour, std::string_view text) { return "  " + colour(text) + "\n"; }

void PrintColouredLine(Colour colour, std::string_view text) { Print(ColouredLine(colour, text)); }

// Returns no error, so the command counts as completed; the note to the audit is what makes its
// entry say declined.
Status PrintCancelled() {
  Print("  Abgebrochen.\n");
  NoteCancelled();
  return std::nullopt;
}

std::string FormatRow(std::string_view label, std::string_view value) {
  return "  " + PadRight(Label_(std::string(label) + ":"), 24) + " " + std::string(value) + "\n";
}

void Row(std::string_view label, std::string_view value) { Print(FormatRow(label, value)); }

std::string StatusBadge(std::string_view status) {
  const std::string t = ToLowerASCII(status);
  const auto has = [&](std::string_view word) { return t.find(word) != std::string::npos; };
  const std::string badge = "● " + std::string(status);
  // The order decides: `inactive` contains `active` and `unhealthy` contains `healthy`, so the bad
  // forms are tested first.
  if (has("inactive")) return Error_(badge);
  if (has("unhealthy")) return Warning_(badge);
  // `ok` and `running` have to match whole, as `broken` contains `ok` and would turn green.
  if (has("healthy") || has("active") || t == "ok" || t == "running") return Ok_(badge);
  if (has("stopped") || t == "down") return Error_(badge);
  if (has("starting") || t == "degraded") return Warning_(badge);
  return Hint_(badge);
}

std::string FormatUptime(std::chrono::nanoseconds duration) {
  if (duration.count() < 0) duration = std::chrono::nanoseconds::zero();
  // Whole units, rounded down: 26 hours, 3 minutes and 50 seconds give 26 and 3, then `1 Tage, 2
  // Std, 3 Min`.
  const auto hours = std::chrono::duration_cast<std::chrono::hours>(duration).count();
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(duration).count() % 60;
  const auto days = hours / 24;
  const auto h = hours % 24;
  if (days > 0) {
    return std::to_string(days) + " Tage, " + std::to_string(h) + " Std, " + std::to_string(minutes) + " Min";
  }
  if (h > 0) return std::to_string(h) + " Std, " + std::to_string(minutes) + " Min";
  return std::to_string(minutes) + " Min";
}

// ---- Questions --------------------------------------------------------------------

bool Confirm(std::string_view question) {
  Print("\n" + Warning_(question) + " [j/N]: ");
  const auto line = ReadLine();
  // No line at all, as at the end of input, counts as no and is reported like a typed one.
  if (!line) {
    NoteAnswer(false);
    return false;
  }
  const std::string answer = ToLowerASCII(TrimSpaceView(*line));
  const bool yes = answer == "j" || answer == "ja" || answer == "y" || answer == "yes";
  NoteAnswer(yes);
  return yes;
}

std::string ReadInput(std::string_view prompt) {
  Print(prompt);
  const auto line = ReadLine();
  // An empty line and the end of input look the same to the caller: both give an empty string.
  return line ? TrimSpace(*line) : "";
}

// ---- Rights -----------------------------------------------------------------------

bool IsRoot() { return ::geteuid() == 0; }

Status RequireRoot() {
  if (IsRoot()) return std::nullopt;
  return MakeError(std::string(kRootRequired));
}

}  // namespace korvane::commands
