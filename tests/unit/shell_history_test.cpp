#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "core/paths.h"
#include "shell/history.h"
#include "shell/line_editor.h"

namespace korvane::shell {
namespace {

using Words = std::vector<std::string>;

// Waits for the child at most ten seconds, polling; false when it had to be killed.
bool PollChild(pid_t pid, int& status) {
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return false;
}

std::string numbered(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "cmd " + std::to_string(i) + "\n";
  return out;
}

Words numberedWords(int from, int to) {
  Words out;
  for (int i = from; i <= to; ++i) out.push_back("cmd " + std::to_string(i));
  return out;
}

TEST(ShellHistoryParse, Table) {
  struct Case {
    std::string content;
    std::size_t limit;
    Words entries;
    std::size_t lines;
    bool unterminated;
  };
  const Case cases[] = {
      {"", 500, {}, 0, false},
      {"\n", 500, {}, 1, false},
      {"a\nb\n", 500, {"a", "b"}, 2, false},
      {"  a  \n\t\n\nb\r\n", 500, {"a", "b"}, 4, false},
      {"a\nb", 500, {"a", "b"}, 2, true},
      {"a\na\n", 500, {"a", "a"}, 2, false},  // duplicates of old sessions stay
      {"a\nb\nc\nd\n", 3, {"b", "c", "d"}, 4, false},
      {"a\n\n\nb\n", 3, {"a", "b"}, 4, false},
      {numbered(1, 600), 500, numberedWords(101, 600), 600, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.content.substr(0, 40)));
    const ParsedHistory parsed = ParseHistory(c.content, c.limit);
    EXPECT_EQ(parsed.entries, c.entries);
    EXPECT_EQ(parsed.lines, c.lines);
    EXPECT_EQ(parsed.unterminated, c.unterminated);
  }
}

TEST(ShellHistoryParse, TailLeavesOutTheLineItStartsIn) {
  struct Case {
    std::string tail;
    bool fromStart;
    Words entries;
    std::size_t lines;
  };
  const Case cases[] = {
      {"d 1\ncmd 2\ncmd 3\n", false, {"cmd 2", "cmd 3"}, 2},
      {"\ncmd 2\ncmd 3\n", false, {"cmd 2", "cmd 3"}, 2},  // the byte before is a line feed: all whole
      {"d 1\ncmd 2\ncmd 3\n", true, {"d 1", "cmd 2", "cmd 3"}, 3},
      {"no line feed at all", false, {}, 0},
      {"x\n\n\n  \n", false, {}, 3},
      {"x\n" + numbered(1, 600), false, numberedWords(101, 600), 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.tail.substr(0, 40)));
    const ParsedHistory parsed = ParseHistoryTail(c.tail, c.fromStart, 500);
    EXPECT_EQ(parsed.entries, c.entries);
    EXPECT_EQ(parsed.lines, c.lines);
  }
}

class HistoryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/korvane-history.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/.korvane_history";
    oldMask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(oldMask_);
    std::filesystem::remove_all(dir_);
  }
  void write(const std::string& content, mode_t mode = 0644) {
    ASSERT_FALSE(WriteFile(path_, content, mode).has_value());
    ASSERT_EQ(::chmod(path_.c_str(), mode), 0);
  }
  std::string content() const { return ReadFile(path_).value_or("<missing>"); }
  mode_t mode() const {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  ino_t inode() const {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  std::string dir_;
  std::string path_;
  mode_t oldMask_ = 0;
};

TEST_F(HistoryFile, NewFileIsCreatedWithItsModeBeforeTheUmask) {
  struct Case {
    mode_t mode;
    mode_t umask;
    mode_t want;
  };
  const mode_t root = paths::kRootHistoryMode;  // 0666
  const mode_t user = paths::kUserHistoryMode;  // 0600
  for (const Case c : {Case{root, 022, 0644}, Case{root, 077, 0600}, Case{root, 0, 0666}, Case{root, 027, 0640},
                       Case{user, 0, 0600}, Case{user, 022, 0600}}) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.umask));
    std::filesystem::remove(path_);
    ::umask(c.umask);
    History h = History::Open(path_, kHistoryLimit, c.mode);
    EXPECT_EQ(mode(), c.want);
    EXPECT_EQ(content(), "");
    EXPECT_TRUE(h.entries().empty());
  }
}

TEST_F(HistoryFile, MoreThanTheLimitIsRewrittenThroughTmp) {
  struct Case {
    std::string content;
    Words entries;
    std::string after;  // the file once opened
    bool rewritten;
  };
  const Case cases[] = {
      {numbered(1, 600), numberedWords(101, 600), numbered(101, 600), true},
      {numbered(1, 501), numberedWords(2, 501), numbered(2, 501), true},
      {numbered(1, 500), numberedWords(1, 500), numbered(1, 500), false},
      // 500 entries, but 510 lines: rewritten without the empty ones.
      {std::string(10, '\n') + numbered(1, 500), numberedWords(1, 500), numbered(1, 500), true},
      {"  a  \n\nb\n", {"a", "b"}, "  a  \n\nb\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.size());
    write(c.content, 0600);
    const ino_t before = inode();
    History h = History::Open(path_);
    EXPECT_EQ(h.entries(), c.entries);
    EXPECT_EQ(content(), c.after);
    EXPECT_EQ(inode() != before, c.rewritten);
    EXPECT_FALSE(FileExists(path_ + ".tmp"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);  // no temporary file left
    EXPECT_EQ(mode(), 0600u);  // a rewrite keeps the file's permission bits
  }
}

// Only the file's end is read: a long file keeps its newest entries, and one whose lines
// are so long that the read window holds fewer than the limit keeps what the window holds.
TEST_F(HistoryFile, OnlyTheEndOfALongFileIsRead) {
  const std::string wide(4000, 'w');
  std::string longLines;
  for (int i = 1; i <= 1000; ++i) longLines += std::to_string(i) + wide + "\n";  // about 4 MB
  struct Case {
    std::string name;
    std::string content;
    std::string first, last;  // of the kept entries
    std::size_t atMost, atLeast;
  };
  const Case cases[] = {
      {"200,000 short lines", numbered(1, 200000), "cmd 199501", "cmd 200000", 500, 500},
      // A window of a mebibyte holds some 260 of them.
      {"1,000 lines of 4,000 bytes", longLines, "", "1000" + wide, 300, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.content, 0600);
    History h = History::Open(path_);
    ASSERT_FALSE(h.entries().empty());
    EXPECT_LE(h.entries().size(), c.atMost);
    EXPECT_GE(h.entries().size(), c.atLeast);
    if (!c.first.empty()) {
      EXPECT_EQ(h.entries().front(), c.first);
    }
    EXPECT_EQ(h.entries().back(), c.last);
    EXPECT_EQ(h.refusal(), "");
    // The file is cut to what was kept, and every kept entry is a whole line of the old file.
    std::string kept;
    for (const std::string& entry : h.entries()) kept += entry + "\n";
    EXPECT_EQ(content(), kept);
    EXPECT_TRUE(c.content.ends_with(kept));
    EXPECT_TRUE(c.content.size() == kept.size() || c.content[c.content.size() - kept.size() - 1] == '\n');
  }
}

// What another account can put at the path: a pipe never blocks the start, a link's target
// and another name of the same file are never read or written. The session keeps its
// history in memory, and refusal() says why.
TEST_F(HistoryFile, PipesLinksAndDirectoriesAreNotUsed) {
  const std::string victim = dir_ + "/victim";
  struct Case {
    std::string name;
    std::function<void()> plant;
    std::string why;
  };
  const Case cases[] = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0); }, ": ist keine reguläre Datei"},
      {"link", [&] { ASSERT_EQ(::symlink(victim.c_str(), path_.c_str()), 0); }, ": ist eine symbolische Verknüpfung"},
      {"dangling link", [&] { ASSERT_EQ(::symlink((dir_ + "/none").c_str(), path_.c_str()), 0); },
       ": ist eine symbolische Verknüpfung"},
      {"hard link", [&] { ASSERT_EQ(::link(victim.c_str(), path_.c_str()), 0); }, ": hat weitere harte Verknüpfungen"},
      {"directory", [&] { std::filesystem::create_directory(path_); }, ": ist keine reguläre Datei"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path_);
    std::filesystem::remove(dir_ + "/none");
    ASSERT_FALSE(WriteFile(victim, numbered(1, 600), 0600).has_value());
    c.plant();
    // In a child, so that a start that blocks fails the test instead of hanging it.
    const pid_t pid = ::fork();
    if (pid == 0) {
      History h = History::Open(path_);
      const bool ok = h.refusal() == path_ + c.why && h.entries().empty() && h.Add("show system") &&
                      h.entries() == Words{"show system"};
      std::_Exit(ok ? 0 : 1);
    }
    int status = -1;
    const bool ended = PollChild(pid, status);
    EXPECT_TRUE(ended) << "the start blocked";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadFile(victim), numbered(1, 600));
    EXPECT_FALSE(FileExists(dir_ + "/none"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2);  // the victim and the planted name
  }
}

// A file that merely cannot be had is kept in memory without a word: only a refusal for
// safety has a reason to tell.
TEST_F(HistoryFile, AMissingDirectoryIsNoRefusal) {
  for (const std::string& path : {dir_ + "/none/.korvane_history", std::string("/proc/no-such-dir/.korvane_history")}) {
    SCOPED_TRACE(path);
    History h = History::Open(path);
    EXPECT_EQ(h.refusal(), "");
    EXPECT_TRUE(h.entries().empty());
    EXPECT_TRUE(h.Add("show system"));
    EXPECT_EQ(h.entries(), Words{"show system"});
  }
  EXPECT_FALSE(FileExists(dir_ + "/none"));
}

TEST_F(HistoryFile, RewriteDoesNotFollowAStaleTmpLink) {
  const std::string victim = dir_ + "/victim";
  ASSERT_FALSE(WriteFile(victim, "keep\n", 0644).has_value());
  ASSERT_EQ(::symlink(victim.c_str(), (path_ + ".tmp").c_str()), 0);
  write(numbered(1, 501));
  History h = History::Open(path_);
  EXPECT_EQ(ReadFile(victim), "keep\n");
  EXPECT_EQ(content(), numbered(2, 501));
}

TEST_F(HistoryFile, AcceptedLinesAreAppendedExceptBlanksAndRepeats) {
  write("old 1\nold 2\n");
  History h = History::Open(path_);
  struct Step {
    std::string line;
    bool added;
  };
  const Step steps[] = {
      {"show system", true},  {"show system", false}, {"", false},         {"   \t", false},
      {"old 2", true},        {"show system", true},  {"show  system", true}, {"show system", true},
      {"a\nb", true},  // a literal line feed cannot split the entry
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.line);
    EXPECT_EQ(h.Add(s.line), s.added);
  }
  const Words want = {"old 1", "old 2", "show system", "old 2", "show system", "show  system", "show system", "a b"};
  EXPECT_EQ(h.entries(), want);
  EXPECT_EQ(content(), "old 1\nold 2\nshow system\nold 2\nshow system\nshow  system\nshow system\na b\n");
  // A new session reads back what this one wrote.
  h.Close();
  EXPECT_EQ(History::Open(path_).entries(), want);
}

TEST_F(HistoryFile, DuplicateCheckUsesTheNewestLoadedEntry) {
  write("show ha status\n");
  History h = History::Open(path_);
  EXPECT_FALSE(h.Add("show ha status"));
  EXPECT_EQ(content(), "show ha status\n");
}

TEST_F(HistoryFile, UnterminatedLastLineGetsItsLineFeed) {
  write("a\nb");
  History h = History::Open(path_);
  EXPECT_EQ(h.entries(), (Words{"a", "b"}));
  h.Add("c");
  EXPECT_EQ(content(), "a\nb\nc\n");
}

TEST_F(HistoryFile, MemoryKeepsTheLimitWhileTheFileGrows) {
  History h = History::Open(path_, 3);
  for (const char* line : {"1", "2", "3", "4", "5"}) h.Add(line);
  EXPECT_EQ(h.entries(), (Words{"3", "4", "5"}));
  EXPECT_EQ(content(), "1\n2\n3\n4\n5\n");
  h.Close();
  // The next start trims the file.
  EXPECT_EQ(History::Open(path_, 3).entries(), (Words{"3", "4", "5"}));
  EXPECT_EQ(content(), "3\n4\n5\n");
}

// Two sessions at once: the one that starts later cuts the file by putting a new one in
// its place; the lines the first one adds afterwards go into the file there now.
TEST_F(HistoryFile, LinesAfterAnotherSessionsCutGoIntoTheFileThereNow) {
  const std::string victim = dir_ + "/victim";
  struct Case {
    std::string name;
    std::function<void()> between;  // what happens to the file between the first session's lines
    std::string want;               // the file in the end
  };
  const Case cases[] = {
      {"cut by a second session",
       [&] {
         History second = History::Open(path_, 3);
         EXPECT_TRUE(second.Add("second 1"));
       },
       "2\n3\n4\nsecond 1\nafter the cut\n"},
      {"removed", [&] { std::filesystem::remove(path_); }, "after the cut\n"},
      {"cut to a line without its line feed",
       [&] {
         ASSERT_FALSE(WriteFile(path_ + ".new", "other", 0600).has_value());
         std::filesystem::rename(path_ + ".new", path_);
       },
       "other\nafter the cut\n"},
      // The new file must pass the same checks: a link is never written through.
      {"replaced by a link", [&] {
         std::filesystem::remove(path_);
         ASSERT_EQ(::symlink(victim.c_str(), path_.c_str()), 0);
       },
       "victim\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path_);
    ASSERT_FALSE(WriteFile(victim, "victim\n", 0600).has_value());
    History first = History::Open(path_, 3);
    for (const char* line : {"1", "2", "3", "4"}) first.Add(line);
    c.between();
    EXPECT_TRUE(first.Add("after the cut"));
    EXPECT_EQ(content(), c.want);
    EXPECT_EQ(ReadFile(victim), "victim\n");
  }
}

// A newest line longer than the read window is left out; the entries before it stay, in
// memory and in the file.
TEST_F(HistoryFile, ANewestLineOverAMebibyteIsLeftOutAndTheOlderEntriesStay) {
  const std::string huge(1536 * 1024, 'x');
  struct Case {
    std::string name;
    std::string content;
    Words entries;
    std::string after;
  };
  const Case cases[] = {
      {"one line", numbered(1, 100) + huge + "\n", numberedWords(1, 100), numbered(1, 100)},
      {"without its line feed", numbered(1, 100) + huge, numberedWords(1, 100), numbered(1, 100)},
      {"two of them", numbered(1, 100) + huge + "\n" + huge + "\n", numberedWords(1, 100), numbered(1, 100)},
      {"many entries before it", numbered(1, 700) + huge + "\n", numberedWords(201, 700), numbered(201, 700)},
      {"nothing before it", huge + "\n", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.content, 0600);
    History h = History::Open(path_);
    EXPECT_EQ(h.refusal(), "");
    EXPECT_EQ(h.entries(), c.entries);
    EXPECT_EQ(content(), c.after);
    h.Add("next");
    EXPECT_EQ(content(), c.after + "next\n");
  }
}

TEST_F(HistoryFile, UnusableFileLeavesAHistoryInMemory) {
  std::filesystem::create_directory(path_);  // a directory where the file should be
  History h = History::Open(path_);
  EXPECT_TRUE(h.Add("show system"));
  EXPECT_EQ(h.entries(), (Words{"show system"}));
  History missingDir = History::Open(dir_ + "/no/such/dir/history");
  EXPECT_TRUE(missingDir.Add("x"));
}

TEST(ShellHistorySearch, IgnoresCase) {
  struct Case {
    std::string text, query;
    bool found;
    std::size_t position;
  };
  const Case cases[] = {
      {"Show System", "show sys", true, 0},
      {"set HOSTNAME web", "hostname", true, 4},
      {"show system", "SHOW SYSTEM", true, 0},
      {"show system", "", true, 0},
      {"show system", "show  system", false, 0},
      {"show ha", "show system", false, 0},
      {"grüße", "ÜSS", false, 0},  // no full case folding of ß
      {"a\xff" "b", "\xff" "B", true, 1},
      {"Ärger über Öl", "über öl", true, 7},
  };
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = previous == nullptr ? "C" : previous;
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.query);
    std::size_t position = 99;
    EXPECT_EQ(ContainsFolded(c.text, c.query, &position), c.found);
    if (c.found) {
      EXPECT_EQ(position, c.position);
    }
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(ShellHistorySearch, NewestMatchAtOrBeforeTheStart) {
  const Words entries = {"show system", "set hostname a", "Show System", "show ha"};
  struct Case {
    std::string query;
    long from;
    long want;
  };
  const Case cases[] = {
      {"show sys", 3, 2}, {"show sys", 1, 0}, {"show sys", 0, 0}, {"hostname", 3, 1},
      {"nothing", 3, -1}, {"show", 99, 3},    {"show", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query + " from " + std::to_string(c.from));
    EXPECT_EQ(FindInHistory(entries, c.query, c.from), c.want);
  }
  EXPECT_EQ(FindInHistory({}, "x", 0), -1);
}

// ---- Reading lines from a pipe ------------------------------------------------------

struct PipeFds {
  int read = -1;
  int write = -1;
  PipeFds() {
    int fds[2];
    if (::pipe(fds) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~PipeFds() {
    if (read >= 0) ::close(read);
    closeWrite();
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

TEST(ShellStreamLines, LinesComeOneByOneAndNothingMoreIsTaken) {
  PipeFds p;
  const std::string input = std::string("show system\nn\n\ttail\r\n") + std::string("a\0b\n", 4) + "last";
  ASSERT_EQ(::write(p.write, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  p.closeWrite();

  ReadResult first = ReadStreamLine(p.read);
  EXPECT_EQ(first.end, ReadEnd::kLine);
  EXPECT_EQ(first.line, "show system");
  // A command reading its answer next gets the very next byte.
  char c = 0;
  ASSERT_EQ(::read(p.read, &c, 1), 1);
  EXPECT_EQ(c, 'n');

  struct Want {
    ReadEnd end;
    std::string line;
  };
  const Want rest[] = {
      {ReadEnd::kLine, ""},
      {ReadEnd::kLine, "\ttail\r"},
      {ReadEnd::kLine, std::string("a\0b", 3)},
      {ReadEnd::kLine, "last"},  // the last line needs no line feed
      {ReadEnd::kEndOfInput, ""},
      {ReadEnd::kEndOfInput, ""},
  };
  for (const Want& w : rest) {
    const ReadResult r = ReadStreamLine(p.read);
    EXPECT_EQ(r.end, w.end);
    EXPECT_EQ(r.line, w.line);
  }
}

TEST(ShellStreamLines, LongLine) {
  PipeFds p;
  const std::string line(100 * 1024, 'x');
  std::thread writer([&] {
    const std::string data = line + "\n";
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::write(p.write, data.data() + done, data.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    p.closeWrite();
  });
  const ReadResult r = ReadStreamLine(p.read);
  writer.join();
  EXPECT_EQ(r.end, ReadEnd::kLine);
  EXPECT_EQ(r.line, line);
}

TEST(ShellStreamLines, InterruptEndsTheRead) {
  PipeFds p;
  const pthread_t reader = ::pthread_self();
  std::thread interrupter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::pthread_kill(reader, SIGINT);
  });
  const ReadResult r = ReadStreamLine(p.read);  // nothing written: only SIGINT ends it
  interrupter.join();
  EXPECT_EQ(r.end, ReadEnd::kInterrupt);
  // Our handler is gone again: SIGINT is back to what it was.
  struct sigaction now {};
  ::sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace korvane::shell
