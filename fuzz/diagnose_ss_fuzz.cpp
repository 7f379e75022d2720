// Arbitrary bytes as ss listings and curl output: no crash, and nothing but the tables' own
// colour codes reaches the terminal.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text.h"
#include "shell/commands/diagnose_internal.h"

namespace {

using namespace korvane;
using namespace korvane::commands::diagnose;

// The table without the SGR sequences the tables write themselves.
std::string withoutOwnColours(std::string text) {
  for (const char* code : {"\033[0m", "\033[1m", "\033[2m", "\033[32m", "\033[36m"}) text = ReplaceAll(text, code, "");
  return text;
}

void checkTable(const std::string& table) {
  const std::string bare = withoutOwnColours(table);
  if (!IsValidUTF8(bare)) std::abort();
  for (const unsigned char c : bare) {
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) std::abort();
  }
  if (table.empty() || table.back() != '\n') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  // The first line is the filter, the rest the listing.
  const std::size_t cut = in.find('\n');
  const std::string_view filter = cut == std::string_view::npos ? std::string_view() : in.substr(0, cut);
  const std::string_view listing = cut == std::string_view::npos ? in : in.substr(cut + 1);

  checkTable(renderListeningTable(listing, filter));
  checkTable(renderEstablishedTable(listing, filter));
  const std::string safe = Printable(listing);
  if (!IsValidUTF8(safe) || CodePointCount(safe) != CodePointCount(listing)) std::abort();
  for (const std::string& line : listenerLines(listing, 22)) {
    if (line.find(":22 ") == std::string::npos) std::abort();
  }
  for (std::size_t i = 0; i < 8; ++i) {
    const std::string rest = fieldsFrom(listing, i);
    if (!rest.empty() && (IsSpaceASCII(rest.front()) || IsSpaceASCII(rest.back()))) std::abort();
  }
  if (const auto speed = parseSpeed(in)) {
    if (formatMbps(*speed).find('.') == std::string::npos) std::abort();
  }
  return 0;
}
