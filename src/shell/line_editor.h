#pragma once
// The shell's line editor: GNU readline on a terminal (prompt, history, Ctrl+R search
// ignoring case, Tab completion from the completion tree), and plain line reading
// when standard input is a pipe or a file, so a script of commands works like typing.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "shell/completer.h"
#include "shell/history.h"

namespace korvane::shell {

struct EditorSettings {
  std::string prompt;  // \001 and \002 bracket the parts that take no room on screen
  std::string historyPath;
  mode_t historyMode = paths::kRootHistoryMode;  // for a history file that is missing
  std::size_t historyLimit = kHistoryLimit;
  CompletionNode completion;
  std::string interruptPrompt;  // echoed when Ctrl+C ends a read
  std::string eofPrompt;        // echoed when Ctrl+D ends a read on an empty line
  // The `?` key on a terminal, given the text before the cursor: what to show below the
  // line, after which the line is drawn again as it was; none: `?` is typed as itself.
  std::function<std::optional<std::string>(std::string_view before)> questionKey;
};

// How a read ended: with a line, or with one of the end conditions; kIdle: no key came
// for kIdleLogout at a terminal's prompt.
enum class ReadEnd { kLine, kInterrupt, kEndOfInput, kFailure, kIdle };

// A terminal left at the prompt this long ends its session; fixed, as consoles and audits ask.
inline constexpr std::chrono::minutes kIdleLogout{15};

struct ReadResult {
  ReadEnd end = ReadEnd::kFailure;
  std::string line;
};

class LineEditor {
 public:
  // One editor per process: readline's state is global.
  static Result<std::unique_ptr<LineEditor>> Create(EditorSettings settings);

  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;
  ~LineEditor();

  // One line; accepted lines go to the history as they are read.
  ReadResult Read();
  // On a terminal, the next read starts with `text` already typed after the prompt.
  void StartNextWith(std::string text);
  // Flushes and closes the history; the terminal is already back in its normal mode
  // after every read.
  void Close();

  const History& history() const { return history_; }
  bool onTerminal() const { return terminal_; }

 private:
  LineEditor(EditorSettings settings, bool terminal);
  ReadResult readTerminal();
  ReadResult readStream();

  EditorSettings settings_;
  History history_;
  bool terminal_ = false;
  std::string next_;
};

// One line from `fd`, read a byte at a time so nothing after its line feed is taken
// from a pipe that commands read next. The line comes without its line feed; a last
// line without one counts as a line. Interrupted by SIGINT when `interrupted` is set by
// the handler in the meantime.
ReadResult ReadStreamLine(int fd);

}  // namespace korvane::shell
