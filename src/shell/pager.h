#pragma once
// Long output on a terminal goes through less, as consoles without scrollback need: a
// command's own lines and those of the children it runs all reach one pager. Output
// that fits one screen never meets it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/fd.h"
#include "core/private_dir.h"
#include "core/process.h"
#include "core/signals.h"

namespace korvane::shell {

// Whether the session's output may be paged: typed at a terminal, shown on one whose type
// is known and can do more than a teletype.
bool PagingWanted(bool inputIsTerminal, bool outputIsTerminal, const char* term);

// What less runs with besides the usual child environment: colours kept, long lines
// wrapped, q and Ctrl+C to leave; no shell escape, editor, log file or history file;
// UTF-8 characters (`ctype`: our LC_CTYPE, if any).
std::vector<std::string> PagerEnvironment(const char* ctype);

// less's options: its prompts in German, naming the keys. ASCII only: less 590 draws no
// other character in a prompt.
std::vector<std::string> PagerArguments();

// The lesskey source less reads (LESSKEYIN): h shows the German list of the keys in the
// prompt line instead of less's English help, and a move brings the prompt back.
std::string PagerKeys();

// The rows a text takes on a terminal `columns` wide, long lines wrapped, fed in pieces
// as it comes. Trailing blank lines (nothing visible on them) do not count.
class ScreenRows {
 public:
  explicit ScreenRows(int columns) : columns_(columns > 0 ? columns : 80) {}
  void add(std::string_view piece);
  long rows() const;
  // Bytes up to the end of the last line that shows something.
  std::size_t contentEnd() const;

 private:
  long rowsOf(long width) const { return width == 0 ? 1 : (width + columns_ - 1) / columns_; }
  void endLine();

  int columns_;
  std::size_t offset_ = 0;   // bytes seen
  long rows_ = 0;            // rows up to the last finished line that shows something
  long blankRun_ = 0;        // finished blank lines after it
  long width_ = 0;           // columns of the unfinished line
  bool visible_ = false;     // the unfinished line shows something
  std::size_t contentEnd_ = 0;
  int escape_ = 0;           // 0 none, 1 after ESC, 2 inside a CSI sequence
  std::string partial_;      // a UTF-8 sequence cut by the end of a piece
};

// What goes to the terminal of output that fits `rows` rows: the text, with its trailing
// blank lines only as far as they fit; of the others only the escape sequences stay, so
// a colour is still reset.
std::string FittedScreen(std::string_view text, const ScreenRows& counted, long rows);

// While alive, standard output goes to a pipe of ours. A screenful that ends in time goes
// to the terminal as it is; more starts less with it. Without less, or when it cannot
// start, output goes out as ever.
class PagedOutput {
 public:
  explicit PagedOutput(bool wanted);
  ~PagedOutput();
  PagedOutput(const PagedOutput&) = delete;
  PagedOutput& operator=(const PagedOutput&) = delete;

  // Standard output back, and the wait until the operator has read it all (or left).
  void finish();
  // Whether the operator left the pager before the command had written everything.
  bool leftEarly() const { return leftEarly_; }

 private:
  // On the relay's own thread: holds the output while it fits, then feeds the pager.
  void relay(long rows, int columns);
  bool startPager();

  std::optional<ScopedSignalActions> quietPipe_;  // a write into a closed pipe fails, quietly
  Fd terminal_;     // our standard output while the pipe has it
  Fd fromCommand_;  // the pipe's other end, read by the relay
  std::thread relay_;
  // The relay's, read once it has ended.
  std::optional<FedChild> pager_;
  Fd tmp_;
  PrivateDir keys_;  // the lesskey file, while less runs
  bool gone_ = false;
  std::optional<ScopedSignalActions> ending_;  // SIGTERM and SIGHUP end less first
  bool leftEarly_ = false;
};

}  // namespace korvane::shell
