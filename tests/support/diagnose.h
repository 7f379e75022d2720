#pragma once
// Helpers for the diagnose tests inside the sandbox: what children print on our
// standard output, stand-ins that record their argument lists, programs hidden from
// PATH, and a pseudo-terminal for checks that own the terminal.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/checks.h"
#include "support/pty_session.h"
#include "core/error.h"
#include "core/files.h"
#include "core/text.h"
#include "shell/commands/common.h"
#include "shell/commands/entry.h"

namespace korvane::testing {

namespace fs = std::filesystem;

// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/korvane-diagnose-XXXXXX";
    EXPECT_NE(::mkdtemp(name), nullptr);
    path_ = name;
    ::chmod(name, 0755);  // stand-ins also run as an unprivileged user
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void WriteText(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  ::chmod(path.c_str(), mode);
}

inline std::string ReadText(const std::string& path) { return ReadFile(path).value_or(""); }

// Sets PATH while alive and puts the previous value back afterwards.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& path) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", path.c_str(), 1);
  }
  ~ScopedPath() { ::setenv("PATH", saved_.c_str(), 1); }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::string saved_;
};

// Runs fn with our file descriptor `fd` (1 or 2) pointing into a file and returns what
// was written there: the output of children attached to our terminal (and on fd 1
// Print's, unless an OutputCapture takes it).
inline std::string CaptureFd(int fd, const std::function<void()>& fn) {
  TempDir dir;
  const std::string file = dir.path() + "/captured";
  std::fflush(nullptr);
  const int saved = ::dup(fd);
  const int into = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(into, 0);
  ::dup2(into, fd);
  ::close(into);
  fn();
  std::fflush(nullptr);
  ::dup2(saved, fd);
  ::close(saved);
  return ReadText(file);
}

inline std::string CaptureFd1(const std::function<void()>& fn) { return CaptureFd(STDOUT_FILENO, fn); }

// A check run with Print captured: its status, what it printed, and what the children
// attached to the terminal wrote on fd 1.
struct CheckOutcome {
  Status status;
  std::string printed;
  std::string terminal;
};

inline CheckOutcome RunCheck(commands::EntryFunction entry, const commands::Args& args) {
  CheckOutcome o;
  o.terminal = CaptureFd1([&] {
    commands::OutputCapture out;
    o.status = entry(args);
    o.printed = out.text();
  });
  return o;
}

// Stand-ins first on PATH while alive. Each appends its name and arguments to a call
// log, prints <dir>/<name>.out if present and exits with <dir>/<name>.exit (else 0).
class Recorder {
 public:
  explicit Recorder(const std::vector<std::string>& programs)
      : path_(dir_.path() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")) {
    const std::string script =
        "#!/bin/bash\n"
        "here=${0%/*} name=${0##*/}\n"
        "{ printf '%s\\037' \"$name\" \"$@\"; printf '\\n'; } >>\"$here/calls\"\n"
        "if [ -f \"$here/$name.out\" ]; then cat \"$here/$name.out\"; fi\n"
        "if [ -f \"$here/$name.exit\" ]; then exit \"$(cat \"$here/$name.exit\")\"; fi\n";
    for (const std::string& program : programs) WriteText(dir_.path() + "/" + program, script, 0755);
    WriteText(dir_.path() + "/calls", "", 0666);
  }

  void exitWith(const std::string& program, int code) {
    WriteText(dir_.path() + "/" + program + ".exit", std::to_string(code) + "\n");
  }
  void print(const std::string& program, const std::string& text) {
    WriteText(dir_.path() + "/" + program + ".out", text);
  }
  void reset() {
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      const std::string ext = entry.path().extension();
      if (ext == ".exit" || ext == ".out") fs::remove(entry.path());
    }
    WriteText(dir_.path() + "/calls", "", 0666);
  }

  // One entry per call: the program's name, then its arguments.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> out;
    for (const std::string& line : Split(ReadText(dir_.path() + "/calls"), '\n')) {
      if (line.empty()) continue;
      std::vector<std::string> words = Split(line, '\037');
      words.pop_back();  // every word ends with the separator
      out.push_back(std::move(words));
    }
    return out;
  }

 private:
  TempDir dir_;
  ScopedPath path_;
};

// While alive, PATH offers every program it offered before except the hidden ones,
// so a check meets them as "not installed".
class HiddenPrograms {
 public:
  explicit HiddenPrograms(const std::set<std::string>& hidden) {
    const std::string original = std::getenv("PATH") ? std::getenv("PATH") : "";
    for (const std::string& dir : Split(original, ':')) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(dir.empty() ? "." : dir, ec)) {
        const std::string name = entry.path().filename();
        const std::string link = dir_.path() + "/" + name;
        if (hidden.count(name) != 0 || fs::exists(fs::symlink_status(link))) continue;
        fs::create_symlink(entry.path(), link, ec);
      }
    }
    path_ = std::make_unique<ScopedPath>(dir_.path());
  }

 private:
  TempDir dir_;
  std::unique_ptr<ScopedPath> path_;
};

// Printed by a child on the terminal once the check returned: where the shell would
// show its prompt again.
inline int ReportOnTerminal(const Status& status) {
  const std::string line = "\nPROMPT-AGAIN " + (status ? status->message : std::string("ok")) + "\n";  // the terminal adds the \r
  return ::write(STDOUT_FILENO, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1;
}

}  // namespace korvane::testing
