// Passwords in memory: wiped buffers, and a process that leaves no core file.

#include "core/secret.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/text.h"

namespace korvane {
namespace {

bool AllZero(const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST(Secret, WipeOverwritesTheWholeBuffer) {
  for (const std::string text : {"kurz", "ein deutlich längeres Passwort, das nicht in den kleinen Puffer passt"}) {
    SCOPED_TRACE(text);
    std::string held = text;
    held.resize(held.size() / 2);  // bytes of the password now lie behind the end
    const char* buffer = held.data();
    const std::size_t capacity = held.capacity();
    Wipe(held);
    EXPECT_TRUE(held.empty());
    ASSERT_EQ(held.data(), buffer);  // the same buffer, so reading it is fine
    EXPECT_TRUE(AllZero(buffer, capacity));
  }
}

TEST(Secret, TakingOverAShortStringWipesWhatTheMoveLeftBehind) {
  std::string typed = "geheim";  // short: a move copies it and leaves the bytes in place
  const char* left = typed.data();
  {
    const Secret secret(std::move(typed));
    EXPECT_EQ(secret.text(), "geheim");
  }
  EXPECT_TRUE(AllZero(left, 6));
}

// Growing moves the text to a larger buffer; nothing may be lost or reordered on the way.
TEST(Secret, GrowingKeepsTheTextWhole) {
  std::string typed;
  std::string want;
  for (int i = 0; i < 1000; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    AppendWiping(typed, c);
    want.push_back(c);
    ASSERT_EQ(typed, want);
  }
  std::vector<char32_t> runes{U'ä', U'ß'};
  ReserveWiping(runes, 3, 32);
  EXPECT_GE(runes.capacity(), 32u);
  EXPECT_EQ(runes, (std::vector<char32_t>{U'ä', U'ß'}));
  const char32_t* before = runes.data();
  ReserveWiping(runes, 20, 32);  // fits: stays where it is
  EXPECT_EQ(runes.data(), before);
}

// The setting is process-wide, so it is tried in a child.
TEST(Secret, CoreDumpsOffForTheProcessAndItsChildren) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 1) std::_Exit(10);  // the control: dumpable before
    if (DisableCoreDumps()) std::_Exit(11);
    if (!CoreDumpsDisabled()) std::_Exit(12);
    // What the kernel reports: "Max core file size  0  0  bytes".
    for (const auto& line : Split(ReadFile("/proc/self/limits").value_or(""), '\n')) {
      if (!line.starts_with("Max core file size")) continue;
      const auto fields = Fields(line.substr(18));
      std::_Exit(fields.size() >= 2 && fields[0] == "0" && fields[1] == "0" ? 0 : 13);
    }
    std::_Exit(14);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace korvane
