// A piped session of lines that were valid before prefixes, the `?` key and the resolver
// came: their output, written down from that build, stays byte for byte the same; the
// only lines added since are the help rows and `?` rows of the configuration view and
// the support bundle, each after the rows that were there.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/files.h"
#include "support/sandbox.h"

namespace korvane::shell {
namespace {

const std::string kFixtures = std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/shell/";

std::string fixture(const std::string& name) {
  const auto text = ReadFile(kFixtures + name);
  EXPECT_TRUE(text.has_value()) << name;
  return text.value_or("");
}

TEST(ShellCorpus, TodaysLinesKeepTheirOutput) {
  std::filesystem::create_directories("/etc/korvane");
  std::filesystem::create_directories("/opt/korvane");
  ASSERT_FALSE(WriteFile("/etc/korvane/os-version", "1.4.2\n", 0644).has_value());
  ASSERT_FALSE(WriteFile("/opt/korvane/.version", "2.0.1\n", 0644).has_value());
  // The environment the fixture was written in.
  testing::ShellOptions options;
  options.env = {{"TERM", "dumb"}, {"LANG", "C.UTF-8"}, {"LC_ALL", std::nullopt}, {"HOME", "/root"}};
  const testing::ShellOutcome o = testing::RunShell(fixture("piped_corpus.in"), options);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, fixture("piped_corpus.out"));
  EXPECT_EQ(o.err, fixture("piped_corpus.err"));
}

}  // namespace
}  // namespace korvane::shell
