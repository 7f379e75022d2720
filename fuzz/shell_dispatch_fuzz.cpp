// Arbitrary lines through the tokenizer and the real command tree, with a stand-in in
// place of running what they reach: no crash, and every word and message stays well-formed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "shell/builtins.h"
#include "shell/commands/common.h"
#include "shell/router.h"

namespace {

using korvane::Status;
using korvane::shell::Args;

void checkWords(const Args& words) {
  for (const std::string& word : words) {
    if (word.empty() || !korvane::IsValidUTF8(word)) std::abort();
  }
}

// Records nothing and runs nothing: the real tree routes, the handler is never called.
// Without words it answers as a command that needs some, so the table's usage is filled
// in; help and exit take any words and never answer so.
Status standIn(korvane::shell::Handler handler, const Args& words) {
  checkWords(words);
  const bool builtin = handler == korvane::shell::showHelp || handler == korvane::shell::exitShell;
  if (words.empty() && !builtin) return korvane::commands::WrongWords();
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane::shell;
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
  const Status err = dispatch(line, standIn);
  if (err && (err->message.empty() || !korvane::IsValidUTF8(err->message))) std::abort();
  if (err && err->message == korvane::commands::kWrongWords) std::abort();
  if (!korvane::IsValidUTF8(out.text())) std::abort();
  return 0;
}
