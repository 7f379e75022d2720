#include "shell/line_editor.h"

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

// readline.h needs stdio.h first, and these two for the real prototype of rl_message.
#define USE_VARARGS
#define PREFER_STDARG
#include <readline/history.h>
#include <readline/readline.h>

#include "core/glyphs.h"
#include "core/line_reader.h"
#include "core/signals.h"
#include "core/text.h"

namespace korvane::shell {
namespace {

constexpr int kCtrlC = 0x03;
constexpr int kCtrlD = 0x04;
constexpr int kCtrlG = 0x07;
constexpr int kBackspace = 0x08;
constexpr int kCtrlR = 0x12;
constexpr int kEscape = 0x1B;
constexpr int kDelete = 0x7F;
// Longer queries ring the bell: a paste into the search stays cheap.
constexpr std::size_t kMaxQueryBytes = 256;

// ---- Signals while a read waits --------------------------------------------------

volatile sig_atomic_t gInterrupt = 0;
volatile sig_atomic_t gResize = 0;
volatile sig_atomic_t gTerminate = 0;
sigset_t gWaitMask;  // the mask while waiting for input: the caught signals let through

void onSignal(int sig) {
  if (sig == SIGINT) {
    gInterrupt = 1;
  } else if (sig == SIGWINCH) {
    gResize = 1;
  } else {
    gTerminate = 1;
  }
}

constexpr std::array kCaught{SIGINT, SIGWINCH, SIGTERM, SIGHUP};
// Ctrl+\ and Ctrl+Z at the prompt would leave the terminal in readline's raw mode.
constexpr std::array kIgnored{SIGQUIT, SIGTSTP};

// While a read is in progress: our handlers for the caught signals, delivered only
// while we wait for input so no signal slips in between a check and the wait.
class ReadSignals {
 public:
  ReadSignals() {
    gInterrupt = 0;
    gResize = 0;
    gTerminate = 0;
    caught_.emplace(kCaught, SignalHandler(onSignal));
    ignored_.emplace(kIgnored, IgnoreSignal());
    blocked_.emplace(ScopedSignalMask::kBlock, kCaught);
    gWaitMask = blocked_->previous();
    for (int sig : kCaught) ::sigdelset(&gWaitMask, sig);
  }

  ReadSignals(const ReadSignals&) = delete;
  ReadSignals& operator=(const ReadSignals&) = delete;

 private:
  // Undone in reverse: unblocked first, so a signal still pending reaches our handler,
  // not the old action.
  std::optional<ScopedSignalActions> caught_;
  std::optional<ScopedSignalActions> ignored_;
  std::optional<ScopedSignalMask> blocked_;
};

enum Byte : int { kByteEnd = kSourceEnd, kByteError = -2, kByteInterrupt = -3, kByteSignal = -4, kByteIdle = -5 };

timespec monotonicNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

// The time from now until `deadline`; none once it has passed.
std::optional<timespec> timeUntil(const timespec& deadline) {
  const timespec now = monotonicNow();
  timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
  if (left.tv_nsec < 0) {
    left.tv_nsec += 1'000'000'000;
    --left.tv_sec;
  }
  if (left.tv_sec < 0 || (left.tv_sec == 0 && left.tv_nsec == 0)) return std::nullopt;
  return left;
}

// One byte of input, or why there is none; kByteIdle once `deadline` (if any) has passed
// without one. Call only inside a ReadSignals scope.
int nextByte(int fd, const timespec* deadline = nullptr) {
  while (true) {
    if (gInterrupt != 0) {
      gInterrupt = 0;
      return kByteInterrupt;
    }
    if (gTerminate != 0) return kByteError;
    std::optional<timespec> left;
    if (deadline != nullptr) {
      left = timeUntil(*deadline);
      if (!left) return kByteIdle;
    }
    pollfd polled{fd, POLLIN, 0};
    const int ready = ::ppoll(&polled, 1, left ? &*left : nullptr, &gWaitMask);
    if (ready == 0) continue;
    if (ready < 0) {
      if (errno == EINTR) return kByteSignal;
      return kByteError;
    }
    unsigned char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n == 1) return c;
    if (n == 0) return kByteEnd;
    if (errno != EINTR && errno != EAGAIN) return kByteError;
  }
}

// ---- Readline callbacks -----------------------------------------------------------

// The editor readline serves; readline's state is global, so there is one at a time.
LineEditor* gEditor = nullptr;
const EditorSettings* gSettings = nullptr;

// How the current terminal read ended, when not with a line.
ReadEnd gEnd = ReadEnd::kLine;
bool gInputEnded = false;   // the terminal gave end of file (hang-up)
bool gInputFailed = false;  // read error, or SIGTERM/SIGHUP
bool gIdle = false;         // no key for kIdleLogout

void echoAfterLine(const std::string& text);

int readKey(FILE* in) {
  if (gInputEnded || gInputFailed || gIdle) return EOF;
  // Every key the operator types starts the idle time afresh; a resize does not.
  timespec deadline = monotonicNow();
  deadline.tv_sec += std::chrono::seconds(kIdleLogout).count();
  while (true) {
    if (gResize != 0) {
      gResize = 0;
      rl_resize_terminal();
    }
    const int b = nextByte(::fileno(in), &deadline);
    if (b >= 0) return b;
    if (b == kByteInterrupt) return kCtrlC;  // bound to interruptLine
    if (b == kByteSignal) continue;
    if (b == kByteIdle) {
      // What was typed stays on the screen, unrun; the session's last lines follow below it.
      gIdle = true;
      echoAfterLine("");
      return EOF;
    }
    if (b == kByteEnd) {
      gInputEnded = true;
    } else {
      gInputFailed = true;
    }
    return EOF;
  }
}

// Shows the whole line, then `text` after it, and moves to a fresh line.
void echoAfterLine(const std::string& text) {
  rl_point = rl_end;
  rl_redisplay();
  std::fputs(text.c_str(), rl_outstream);
  std::fputc('\n', rl_outstream);
  std::fflush(rl_outstream);
}

int interruptLine(int, int) {
  gEnd = ReadEnd::kInterrupt;
  echoAfterLine(gSettings->interruptPrompt);
  rl_done = 1;
  return 0;
}

// Ctrl+D: end of input on an empty line, otherwise delete the character under the cursor.
int endOfInputOrDelete(int count, int key) {
  if (gInputEnded || gInputFailed || gIdle) {
    rl_done = 1;
    return 0;
  }
  if (rl_end == 0) {
    gEnd = ReadEnd::kEndOfInput;
    echoAfterLine(gSettings->eofPrompt);
    rl_done = 1;
    return 0;
  }
  return rl_delete(count, key);
}

bool inputPending() {
  pollfd polled{::fileno(rl_instream), POLLIN, 0};
  return ::poll(&polled, 1, 0) > 0;
}

// Ctrl+R: incremental search backwards through the history, ignoring case. Readline's
// own search only matches case exactly.
class ReverseSearch {
 public:
  explicit ReverseSearch(const std::vector<std::string>& entries)
      : entries_(entries),
        original_(rl_line_buffer, static_cast<std::size_t>(rl_end)),
        originalPoint_(rl_point),
        match_(none()) {}

  int run() {
    while (true) {
      if (!unchanged_) show();
      unchanged_ = false;
      const int c = rl_read_key();
      if (c == kCtrlR) {
        remember();
        find(match_ - 1, true);
      } else if (c == kDelete || c == kBackspace) {
        back();
      } else if (c == '\r' || c == '\n') {
        rl_clear_message();
        return rl_newline(1, c);
      } else if (c == kCtrlG) {
        rl_replace_line(original_.c_str(), 0);
        rl_point = originalPoint_;
        rl_clear_message();
        return 0;
      } else if (c == kCtrlC) {
        rl_clear_message();
        return interruptLine(1, c);
      } else if (c >= 0x20 && c != kDelete) {
        extend(characterFrom(c));
      } else {
        // Any other key ends the search on the line found and then does its own work;
        // a lone Escape only ends the search.
        rl_clear_message();
        if (c >= 0 && (c != kEscape || inputPending())) rl_execute_next(c);
        return 0;
      }
    }
  }

 private:
  struct Step {
    std::size_t queryLength;
    long match;
    std::size_t position;
    bool failed;
  };

  long none() const { return static_cast<long>(entries_.size()); }

  void show() {
    if (match_ == none()) {
      rl_replace_line(original_.c_str(), 0);
      rl_point = originalPoint_;
    } else {
      rl_replace_line(entries_[static_cast<std::size_t>(match_)].c_str(), 0);
      rl_point = static_cast<int>(position_);
    }
    // A broken character or a C1 control typed into the query is shown, never obeyed.
    rl_message("(%sreverse-i-search)`%s': ", failed_ ? "failed " : "", PrintableField(query_).c_str());
  }

  // The whole character a typed byte starts: a multi-byte one arrives byte by byte, and
  // a search after its first byte alone would look for a character no line holds.
  static std::string characterFrom(int first) {
    std::string character(1, static_cast<char>(first));
    while (DecodeRune(character, 0).truncated) {
      const int next = rl_read_key();
      if (next < 0x80 || next > 0xBF) {
        // Not a continuation: the key does its own work after this broken character.
        if (next >= 0) rl_execute_next(next);
        break;
      }
      character.push_back(static_cast<char>(next));
    }
    return character;
  }

  // A typed character: the query grows up to kMaxQueryBytes, then the bell rings. Every
  // longer query is searched again, from the line shown on.
  void extend(const std::string& character) {
    if (query_.size() + character.size() > kMaxQueryBytes) {
      rl_ding();
      unchanged_ = true;  // nothing to draw again
      return;
    }
    remember();
    query_ += character;
    find(match_ == none() ? match_ - 1 : match_, false);
  }

  // The state before a key, which Backspace goes back to.
  void remember() { steps_.push_back({query_.size(), match_, position_, failed_}); }

  // The newest entry at or before `from` holding the query; Ctrl+R skips copies of the
  // line already shown.
  void find(long from, bool skipShown) {
    std::size_t position = 0;
    long found = from;
    while ((found = FindInHistory(entries_, query_, found, &position)) >= 0) {
      if (!skipShown || match_ == none() ||
          entries_[static_cast<std::size_t>(found)] != entries_[static_cast<std::size_t>(match_)]) {
        break;
      }
      --found;
    }
    if (found < 0) {
      failed_ = true;
      return;
    }
    match_ = found;
    position_ = position;
    failed_ = false;
  }

  void back() {
    if (steps_.empty()) {
      rl_ding();
      return;
    }
    const Step step = steps_.back();
    steps_.pop_back();
    query_.resize(step.queryLength);
    match_ = step.match;
    position_ = step.position;
    failed_ = step.failed;
  }

  const std::vector<std::string>& entries_;
  const std::string original_;
  const int originalPoint_;
  std::string query_;
  long match_;
  std::size_t position_ = 0;
  bool failed_ = false;
  bool unchanged_ = false;
  std::vector<Step> steps_;
};

// `?`: where the session answers, its answer below the line, then the prompt again with
// the line and the cursor where they were; elsewhere the character itself.
int questionKey(int count, int key) {
  if (!gSettings->questionKey) return rl_insert(count, key);
  const std::optional<std::string> answer =
      gSettings->questionKey(std::string_view(rl_line_buffer, static_cast<std::size_t>(rl_point)));
  if (!answer) return rl_insert(count, key);
  const int point = rl_point;
  // The list starts below the whole line, not at the cursor.
  rl_point = rl_end;
  rl_redisplay();
  std::string substituted;
  std::fputc('\n', rl_outstream);
  std::fputs(std::string(ApplyGlyphProfile(*answer, GlyphProfileFor(::fileno(rl_outstream)), substituted)).c_str(),
             rl_outstream);
  std::fflush(rl_outstream);
  rl_on_new_line();
  rl_point = point;
  rl_redisplay();
  return 0;
}

// The text the next read starts with, typed ready for the operator to finish.
std::string gPrefill;

int insertPrefill() {
  rl_startup_hook = nullptr;
  rl_insert_text(gPrefill.c_str());
  gPrefill.clear();
  return 0;
}

int reverseSearch(int, int) {
  ReverseSearch search(gEditor->history().entries());
  return search.run();
}

char* copy(std::string_view s) {
  char* out = static_cast<char*>(std::malloc(s.size() + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, s.data(), s.size());
  out[s.size()] = '\0';
  return out;
}

// Readline's match list: the text to insert first (the common prefix), then the
// candidates in tree order; readline adds the space after a single match.
char** completeLine(const char*, int, int end) {
  rl_attempted_completion_over = 1;  // never fall back to file names
  const std::vector<std::string> candidates =
      completionCandidates(gSettings->completion, std::string_view(rl_line_buffer, static_cast<std::size_t>(end)));
  if (candidates.empty()) return nullptr;
  std::string common = candidates.front();
  for (const std::string& c : candidates) {
    std::size_t n = 0;
    while (n < common.size() && n < c.size() && common[n] == c[n]) ++n;
    common.resize(n);
  }
  while (!IsValidUTF8(common)) common.pop_back();

  const std::size_t extra = candidates.size() == 1 ? 0 : candidates.size();
  char** matches = static_cast<char**>(std::calloc(extra + 2, sizeof(char*)));
  if (matches == nullptr) return nullptr;
  matches[0] = copy(candidates.size() == 1 ? candidates.front() : common);
  for (std::size_t i = 0; i < extra; ++i) matches[i + 1] = copy(candidates[i]);
  return matches;
}

// Readline shows multi-byte text only in a UTF-8 character set, and every text of the
// shell is UTF-8.
void useUTF8() {
  const char* set = std::setlocale(LC_CTYPE, "");
  if (set != nullptr && std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0) return;
  std::setlocale(LC_CTYPE, "C.UTF-8");
}

Status setUpReadline(const EditorSettings& settings, const History& history) {
  useUTF8();
  rl_readline_name = "korvane";
  rl_instream = stdin;
  rl_outstream = stdout;
  rl_catch_signals = 0;  // interrupts and resizes come through readKey instead
  rl_catch_sigwinch = 0;
  rl_getc_function = readKey;
  rl_attempted_completion_function = completeLine;
  rl_basic_word_break_characters = " ";
  rl_completer_word_break_characters = " ";
  rl_completer_quote_characters = nullptr;
  rl_sort_completion_matches = 0;  // candidates keep the tree's order
  if (rl_initialize() != 0) return MakeError("Initialisierung fehlgeschlagen");
  // Pasted lines run one by one like typed ones, and no paste-mode codes reach the output.
  rl_variable_bind("enable-bracketed-paste", "off");
  // A candidate list reads left to right in the tree's order.
  rl_variable_bind("print-completions-horizontally", "on");
  // Edits to recalled lines never change the history itself.
  rl_variable_bind("revert-all-at-newline", "on");
  rl_bind_key(kCtrlC, interruptLine);
  rl_bind_key(kCtrlD, endOfInputOrDelete);
  rl_bind_key(kCtrlR, reverseSearch);
  if (settings.questionKey) rl_bind_key('?', questionKey);

  using_history();
  stifle_history(static_cast<int>(settings.historyLimit));
  for (const std::string& entry : history.entries()) add_history(entry.c_str());
  return std::nullopt;
}

}  // namespace

ReadResult ReadStreamLine(int fd) {
  ReadSignals signals;
  const ByteSource next = [fd] {
    int b = nextByte(fd);
    while (b == kByteSignal) b = nextByte(fd);
    return b;
  };
  LineRead read = ReadLineFrom(next, kNoLineLimit);
  ReadResult result;
  switch (read.end) {
    case LineEnd::kLine:
      result.end = ReadEnd::kLine;
      result.line = std::move(read.line);
      break;
    case LineEnd::kEndOfInput: result.end = ReadEnd::kEndOfInput; break;
    case LineEnd::kStopped:
      result.end = read.stopCode == kByteInterrupt ? ReadEnd::kInterrupt : ReadEnd::kFailure;
      break;
    case LineEnd::kTooLong: result.end = ReadEnd::kFailure; break;  // not with kNoLineLimit
  }
  return result;
}

LineEditor::LineEditor(EditorSettings settings, bool terminal)
    : settings_(std::move(settings)), terminal_(terminal) {}

Result<std::unique_ptr<LineEditor>> LineEditor::Create(EditorSettings settings) {
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  std::unique_ptr<LineEditor> editor(new LineEditor(std::move(settings), terminal));
  editor->history_ = History::Open(editor->settings_.historyPath, editor->settings_.historyLimit,
                                   editor->settings_.historyMode);
  if (terminal) {
    if (Status err = setUpReadline(editor->settings_, editor->history_)) return {nullptr, err};
  }
  gEditor = editor.get();
  gSettings = &editor->settings_;
  return {std::move(editor), std::nullopt};
}

LineEditor::~LineEditor() {
  Close();
  if (gEditor == this) {
    gEditor = nullptr;
    gSettings = nullptr;
  }
}

ReadResult LineEditor::Read() { return terminal_ ? readTerminal() : readStream(); }

ReadResult LineEditor::readStream() {
  ReadResult result = ReadStreamLine(STDIN_FILENO);
  if (result.end == ReadEnd::kLine) history_.Add(result.line);
  return result;
}

ReadResult LineEditor::readTerminal() {
  ReadSignals signals;
  gEnd = ReadEnd::kLine;
  gInputEnded = false;
  gInputFailed = false;
  gIdle = false;
  if (!next_.empty()) {
    gPrefill = std::exchange(next_, std::string());
    rl_startup_hook = insertPrefill;
  }
  char* raw = readline(settings_.prompt.c_str());
  ReadResult result;
  if (raw != nullptr) result.line = raw;
  std::free(raw);

  if (gIdle) {
    result.end = ReadEnd::kIdle;
  } else if (gInputFailed) {
    result.end = ReadEnd::kFailure;
  } else if (gEnd != ReadEnd::kLine) {
    result.end = gEnd;
  } else if (raw == nullptr) {
    // Readline ends an empty line on Ctrl+D itself; a hang-up ends it without an echo.
    if (!gInputEnded) {
      std::fputs((settings_.eofPrompt + "\n").c_str(), rl_outstream);
      std::fflush(rl_outstream);
    }
    result.end = ReadEnd::kEndOfInput;
  } else {
    result.end = ReadEnd::kLine;
  }
  if (result.end != ReadEnd::kLine) {
    result.line.clear();
    return result;
  }
  if (history_.Add(result.line)) add_history(history_.entries().back().c_str());
  return result;
}

void LineEditor::StartNextWith(std::string text) {
  if (terminal_) next_ = std::move(text);
}

void LineEditor::Close() { history_.Close(); }

}  // namespace korvane::shell
