// Arbitrary lines through the tokenizer and the dispatcher, with stand-in commands in
// place of the real ones: no crash, and every word and message stays well-formed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "shell/commands/common.h"
#include "shell/shell.h"

namespace {

using korvane::Status;
using korvane::shell::Args;

void checkWords(const Args& words) {
  for (const std::string& word : words) {
    if (word.empty() || !korvane::IsValidUTF8(word)) std::abort();
  }
}

Status standIn(const Args& words) {
  checkWords(words);
  return std::nullopt;
}

// The real tables' words and messages, each target leading to the stand-in.
struct StandInTable {
  std::vector<korvane::shell::Route> routes;
  korvane::shell::RouteTable table;

  explicit StandInTable(const korvane::shell::RouteTable& real)
      : routes(real.routes.begin(), real.routes.end()), table{real.verb, {}, real.unknownFormat} {
    for (auto& route : routes) route.handler = standIn;
    table.routes = routes;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane::shell;
  static const StandInTable show(showRoutes());
  static const StandInTable set(setRoutes());
  static const StandInTable execute(executeRoutes());
  static const StandInTable diagnose(diagnoseRoutes());
  static const Commands commands{show.table, set.table, execute.table, diagnose.table, standIn};

  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const Args words = tokenize(line);
  checkWords(words);
  if (korvane::CodePointCount(korvane::SanitizeUTF8(line)) < words.size()) std::abort();
  // Without quotes or "#", the words are exactly the blank-separated fields.
  if (line.find_first_of("'\"#") == std::string_view::npos) {
    Args fields;
    for (std::string& field : korvane::Split(korvane::SanitizeUTF8(line), ' ')) {
      if (!field.empty()) fields.push_back(std::move(field));
    }
    if (fields != words) std::abort();
  }

  korvane::commands::OutputCapture out;
  const Status err = dispatch(line, commands);
  if (err && (err->message.empty() || !korvane::IsValidUTF8(err->message))) std::abort();
  if (!korvane::IsValidUTF8(out.text())) std::abort();
  if (!words.empty() && words.size() > 1 && words.front() == "execute" && words[1] == "system") {
    (void)executeSystem(Args(words.begin() + 2, words.end()), standIn);
  }
  return 0;
}
