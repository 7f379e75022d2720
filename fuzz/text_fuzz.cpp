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
    // An IPv4-mapped address prints as its dotted quad, so only the address must read back,
    // and the prefix only where the family stayed the same.
    const std::string text = prefix->address.toString();
    const auto again = korvane::ParseIP(text);
    if (!again || again->toString() != text || again->isLoopback() != prefix->address.isLoopback()) std::abort();
    if (again->isV4() == prefix->address.isV4() && !korvane::ParsePrefix(text + "/" + std::to_string(prefix->length))) {
      std::abort();
    }
  }
  return 0;
}
