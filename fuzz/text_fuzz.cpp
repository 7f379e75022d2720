// Arbitrary bytes through the text and address helpers: no crash, and the invariants
// the console output relies on hold.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/address.h"
#include "core/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string clean = korvane::SanitizeUTF8(in);
  if (!korvane::IsValidUTF8(clean)) std::abort();
  if (korvane::CodePointCount(clean) != korvane::CodePointCount(in)) std::abort();
  if (korvane::CodePointCount(korvane::PadRight(in, 40)) < 40) std::abort();
  if (korvane::Join(korvane::Split(in, '\n'), "\n") != in) std::abort();
  if (const auto prefix = korvane::ParsePrefix(in)) {
    const std::string again = prefix->address.toString() + "/" + std::to_string(prefix->length);
    if (!korvane::ParsePrefix(again)) std::abort();
  }
  return 0;
}
