// Arbitrary bytes through the key decoder: no crash, the same keys however the bytes
// are split into reads, and only well-formed key names and typed text come out.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "tui/ansi.h"
#include "tui/keys.h"

namespace {

void Check(const korvane::tui::KeyMsg& key) {
  if (key.name.empty()) std::abort();
  for (unsigned char c : key.name) {
    if (c < 0x20 || c == 0x7f) std::abort();  // names never carry control characters
  }
  if (!korvane::IsValidUTF8(key.name)) std::abort();
  if (!key.paste() && !key.text.empty() && key.text != key.name) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t split = data[0] % size;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);

  korvane::tui::KeyDecoder whole;
  std::vector<korvane::tui::KeyMsg> a = whole.Feed(in);
  for (auto& k : whole.Flush()) a.push_back(k);

  korvane::tui::KeyDecoder parts;
  std::vector<korvane::tui::KeyMsg> b = parts.Feed(in.substr(0, split));
  for (auto& k : parts.Feed(in.substr(std::min(split, in.size())))) b.push_back(k);
  for (auto& k : parts.Flush()) b.push_back(k);

  if (a != b) std::abort();
  if (whole.Pending() || parts.Pending()) std::abort();
  for (const auto& k : a) Check(k);
  return 0;
}
