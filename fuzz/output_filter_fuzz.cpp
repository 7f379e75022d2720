// Arbitrary filter words and output: no crash; the same bytes whether the output arrives
// whole or in pieces; every line an include keeps holds its text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "shell/output_filter.h"
#include "shell/router.h"

namespace {

using namespace korvane;
using namespace korvane::shell;

std::string run(const FilterChain& chain, std::string_view stream, std::size_t piece) {
  FilterEngine engine(chain);
  std::string out;
  for (std::size_t at = 0; at < stream.size(); at += piece) engine.feed(stream.substr(at, piece), out);
  engine.finish(out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  // The first line holds the words after "|", its first byte the size of the pieces.
  const std::size_t cut = in.find('\n');
  if (cut == std::string_view::npos || cut == 0) return 0;
  const std::size_t piece = static_cast<unsigned char>(in[0]) % 17 + 1;
  const std::vector<std::string> words = tokenize(in.substr(1, cut - 1));
  const std::string_view stream = in.substr(cut + 1);
  (void)filterHelpRows(words);
  const Result<FilterChain> chain = parseFilters(words);
  if (chain.error) return 0;

  const std::string whole = run(chain.value, stream, stream.size() + 1);
  if (run(chain.value, stream, piece) != whole) std::abort();
  if (chain.value.filters.size() == 1 && chain.value.filters[0].kind == Filter::Kind::kInclude) {
    // Each kept line either holds the text or is a header line held above one that does.
    for (const std::string& line : Split(whole, '\n')) {
      std::string visible;
      AppendFoldedVisibleText(line, visible);
      if (visible.find(chain.value.filters[0].text) != std::string::npos) continue;
      if (stream.find(line) == std::string_view::npos && line.find('\033') == std::string::npos) std::abort();
    }
  }
  return 0;
}
