#include "shell/pager.h"

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>

#include "core/files.h"
#include "core/text.h"

namespace korvane::shell {
namespace {

constexpr std::array kQuietSignals{SIGPIPE};

// How less ends when Ctrl+C made it quit (LESS=K).
constexpr std::string_view kInterrupted = "exit status 2";

// less's prompt language: "?x…:…." is a condition on x, so "\:" and "\." are plain.
// At 80 columns less shows only the last 78 of a prompt: both stay shorter up to
// six-digit line numbers. Where Space goes nowhere, the help key is named instead.
constexpr std::string_view kPrompt =
    "Zeilen %lt-%lb?L von %L. | ?eEnde | /\\: suchen | h\\: Hilfe:Leertaste\\: weiter | /\\: suchen. | q\\: beenden";
constexpr std::string_view kKeyList = "Leertaste/b\\: vor/hoch, j/k\\: Zeile, g/G\\: Anfang/Ende, /\\: suchen, q\\: beenden";
constexpr std::string_view kWaiting = "Warte auf Daten\\.\\.\\. (Strg+C\\: beenden)";

// The keys that move, each with less's own action; after it the usual prompt is back.
constexpr std::pair<std::string_view, std::string_view> kMoves[] = {
    {"\\40", "forw-screen"}, {"f", "forw-screen"},    {"^F", "forw-screen"},   {"^V", "forw-screen"},
    {"\\kD", "forw-screen"}, {"z", "forw-window"},    {"b", "back-screen"},    {"^B", "back-screen"},
    {"\\ev", "back-screen"}, {"\\kU", "back-screen"}, {"w", "back-window"},    {"j", "forw-line"},
    {"e", "forw-line"},      {"^E", "forw-line"},     {"^N", "forw-line"},     {"\\r", "forw-line"},
    {"\\n", "forw-line"},    {"\\kd", "forw-line"},   {"k", "back-line"},      {"y", "back-line"},
    {"^Y", "back-line"},     {"^P", "back-line"},     {"^K", "back-line"},     {"\\ku", "back-line"},
    {"d", "forw-scroll"},    {"^D", "forw-scroll"},   {"u", "back-scroll"},    {"^U", "back-scroll"},
    {"g", "goto-line"},      {"<", "goto-line"},      {"\\e<", "goto-line"},   {"\\kh", "goto-line"},
    {"G", "goto-end"},       {">", "goto-end"},       {"\\e>", "goto-end"},    {"\\ke", "goto-end"},
    {"n", "repeat-search"},  {"N", "reverse-search"}, {"r", "repaint"},        {"^L", "repaint"},
};

// The pager of the view being shown, and a termination that came meanwhile.
std::atomic<pid_t> gPagerPid{0};  // set by the relay's thread once less runs
volatile sig_atomic_t gEnding = 0;

// A SIGTERM or hang-up while less has the terminal ends less, so that the view's writes
// fail and it returns; the signal is raised again once less is gone.
void endPager(int sig) {
  gEnding = sig;
  if (const pid_t pid = gPagerPid.load(); pid > 0) ::kill(pid, SIGTERM);
}

bool utf8(const char* ctype) {
  if (ctype == nullptr) return false;
  const std::string_view name(ctype);
  return name.find("UTF-8") != std::string_view::npos || name.find("utf8") != std::string_view::npos;
}

// A lesskey string: its own backslashes doubled, so the prompt's reach less as written.
std::string lesskeyString(std::string_view text) { return ReplaceAll(text, "\\", "\\\\"); }

// The escape sequences of a text, nothing else.
std::string escapesOf(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\033') continue;
    std::size_t end = i + 1;
    if (end < text.size() && text[end] == '[') {
      ++end;
      while (end < text.size() && (static_cast<unsigned char>(text[end]) < 0x40 || text[end] > 0x7E)) ++end;
    }
    out.append(text.substr(i, end + 1 - i));
    i = end;
  }
  return out;
}

}  // namespace

bool PagingWanted(bool inputIsTerminal, bool outputIsTerminal, const char* term) {
  return inputIsTerminal && outputIsTerminal && term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

std::vector<std::string> PagerEnvironment(const char* ctype) {
  // An empty LC_ALL counts as unset, so LC_CTYPE decides.
  return {"LESS=FRXMK", "LESSSECURE=1", "LESSHISTFILE=-", "LC_ALL=",
          "LC_CTYPE=" + std::string(utf8(ctype) ? ctype : "C.UTF-8")};
}

std::vector<std::string> PagerArguments() {
  return {"-Pm" + std::string(kPrompt), "-PM" + std::string(kPrompt), "-Pw" + std::string(kWaiting)};
}

std::string PagerKeys() {
  const std::string back = " -PM" + lesskeyString(kPrompt) + "\\n\n";
  std::string keys = "#command\n";
  for (const char* help : {"h", "H"}) keys += std::string(help) + " toggle-option PM" + lesskeyString(kKeyList) + "\\n\n";
  for (const auto& [key, action] : kMoves) keys += std::string(key) + " " + std::string(action) + back;
  return keys;
}

// ---- Rows on the screen -----------------------------------------------------------

void ScreenRows::endLine() {
  if (visible_) {
    rows_ += blankRun_ + rowsOf(width_);
    blankRun_ = 0;
    contentEnd_ = offset_;
  } else {
    ++blankRun_;
  }
  width_ = 0;
  visible_ = false;
}

void ScreenRows::add(std::string_view piece) {
  const std::string joined = partial_ + std::string(piece);
  const std::string_view text = joined;
  const std::size_t base = offset_ - partial_.size();
  partial_.clear();
  for (std::size_t i = 0; i < text.size();) {
    offset_ = base + i + 1;
    const char c = text[i];
    // 1. Escape sequences take no column (less -R passes them).
    if (escape_ == 1) {
      escape_ = c == '[' ? 2 : 0;
      ++i;
      continue;
    }
    if (escape_ == 2) {
      if (static_cast<unsigned char>(c) >= 0x40 && static_cast<unsigned char>(c) <= 0x7E) escape_ = 0;
      ++i;
      continue;
    }
    if (c == '\033') {
      escape_ = 1;
      ++i;
      continue;
    }
    // 2. Line ends, tabs and the other controls, which less shows as ^X.
    if (c == '\n') {
      endLine();
      ++i;
      continue;
    }
    if (c == '\t') {
      width_ = (width_ / 8 + 1) * 8;
      ++i;
      continue;
    }
    if (c == '\r') {
      ++i;
      continue;
    }
    const Rune r = DecodeRune(text, i);
    if (r.truncated) {
      partial_ = std::string(text.substr(i));
      offset_ = base + text.size();
      return;
    }
    // 3. A character, or an invalid byte less shows as <XX>.
    width_ += !r.valid ? 4 : IsControl(r.cp) ? 2 : RuneWidth(r.cp);
    visible_ = visible_ || c != ' ';
    i += r.len;
    offset_ = base + i;
  }
  offset_ = base + text.size();
}

long ScreenRows::rows() const { return rows_ + (visible_ ? blankRun_ + rowsOf(width_) : 0); }

std::size_t ScreenRows::contentEnd() const { return visible_ ? offset_ : contentEnd_; }

std::string FittedScreen(std::string_view text, const ScreenRows& counted, long rows) {
  const std::size_t end = std::min(counted.contentEnd(), text.size());
  std::string out(text.substr(0, end));
  long room = rows - counted.rows();
  std::string_view rest = text.substr(end);
  while (room > 0) {
    const std::size_t feed = rest.find('\n');
    if (feed == std::string_view::npos) break;
    out.append(rest.substr(0, feed + 1));
    rest.remove_prefix(feed + 1);
    --room;
  }
  return out + escapesOf(rest);
}

// ---- The pager ----------------------------------------------------------------------

PagedOutput::PagedOutput(bool wanted) {
  if (!wanted) return;
  // 1. A pipe of ours in place of standard output, which is kept aside where no child can
  //    reach it.
  std::fflush(stdout);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  fromCommand_ = Fd(ends[0]);
  Fd toRelay(ends[1]);
  terminal_ = Fd(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
  winsize size{};
  if (!terminal_.open() || ::ioctl(terminal_.get(), TIOCGWINSZ, &size) != 0) size = {};
  quietPipe_.emplace(kQuietSignals, IgnoreSignal());
  if (!terminal_.open() || ::dup2(toRelay.get(), STDOUT_FILENO) < 0) {
    quietPipe_.reset();
    terminal_.reset();
    return;
  }
  // 2. The relay, on a thread that takes no signal: they stay the session's.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  const long rows = size.ws_row > 1 ? size.ws_row : 24;
  const int columns = size.ws_col > 0 ? size.ws_col : 80;
  try {
    relay_ = std::thread([this, rows, columns] { relay(rows, columns); });
  } catch (const std::system_error&) {
    // No thread, no reader: standard output goes back at once.
    (void)::dup2(terminal_.get(), STDOUT_FILENO);
    terminal_.reset();
    quietPipe_.reset();
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // 3. SIGTERM and SIGHUP end less first, so that the view's writes fail and it returns.
  gEnding = 0;
  ending_.emplace(kTerminationSignals, SignalHandler(endPager), ScopedSignalActions::Ignored::kKeep);
}

PagedOutput::~PagedOutput() { finish(); }

bool PagedOutput::startPager() {
  std::vector<std::string> environment = PagerEnvironment(std::setlocale(LC_CTYPE, nullptr));
  // The key list needs a lesskey file: in a directory of our own, while less runs.
  tmp_ = Fd(::open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (tmp_.open()) {
    if (auto dir = PrivateDir::Create(tmp_.get(), "/tmp"); dir.ok()) {
      keys_ = std::move(dir.value);
      const Fd file(::openat(keys_.fd(), "lesskey", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (file.open() && WriteAll(file.get(), PagerKeys()) == 0) environment.push_back("LESSKEYIN=" + keys_.path() + "/lesskey");
    }
  }
  Result<FedChild> started = StartFed("less", PagerArguments(), environment, terminal_.get());
  if (started.error) return false;
  pager_.emplace(std::move(started.value));
  gPagerPid = pager_->pid();
  return true;
}

void PagedOutput::relay(long rows, int columns) {
  // 1. Held while it fits one screen, the last row left for the prompt.
  ScreenRows counted(columns);
  std::string held;
  std::array<char, 65536> buffer;
  const auto next = [&]() -> ssize_t {
    ssize_t n;
    do {
      n = ::read(fromCommand_.get(), buffer.data(), buffer.size());
    } while (n < 0 && errno == EINTR);
    return n;
  };
  ssize_t n;
  while ((n = next()) > 0) {
    const std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
    held.append(piece);
    counted.add(piece);
    if (counted.rows() > rows - 1) break;
  }
  if (n <= 0) {
    (void)WriteAll(terminal_.get(), FittedScreen(held, counted, rows - 1));
    return;
  }
  // 2. More than a screen: the pager gets what was held and the rest, or without one the
  //    terminal does.
  const int out = startPager() ? pager_->input() : terminal_.get();
  gone_ = WriteAll(out, held) != 0;
  while (!gone_ && (n = next()) > 0) gone_ = WriteAll(out, std::string_view(buffer.data(), static_cast<std::size_t>(n))) != 0;
  // 3. The operator left: what the command still writes fails at once.
  if (gone_) fromCommand_.reset();
}

void PagedOutput::finish() {
  if (!terminal_.open()) return;
  std::fflush(stdout);
  // 1. Standard output back; the pipe then ends, and the relay passes on what is left.
  (void)::dup2(terminal_.get(), STDOUT_FILENO);
  if (relay_.joinable()) relay_.join();
  leftEarly_ = gone_;
  // 2. less shows the rest. Ctrl+C reaches less and the view's children at once, so a
  //    child may end before the relay has written into less: less's own status tells.
  if (pager_) {
    const Status ended = pager_->finish();
    gPagerPid = 0;
    leftEarly_ = leftEarly_ || (ended && ended->message == kInterrupted);
    pager_.reset();
  }
  ending_.reset();
  keys_ = PrivateDir();
  tmp_.reset();
  fromCommand_.reset();
  terminal_.reset();
  quietPipe_.reset();
  if (const int sig = gEnding; sig != 0) {
    gEnding = 0;
    ::raise(sig);
  }
}

}  // namespace korvane::shell
