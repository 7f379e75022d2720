#pragma once
// Pieces of `execute support-bundle`.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane::commands {

// The most a support bundle holds, uncompressed, so that the archive stays below it too;
// the journal gets what the other parts leave, less the room kept for the manifest and
// tar's headers.
inline constexpr std::int64_t kSupportBundleCap = std::int64_t{64} << 20;
inline constexpr std::size_t kSupportBundleReserve = std::size_t{256} << 10;

// The newest whole lines of `text` that fit in `budget` bytes, and how many bytes went.
struct Cut {
  std::string text;
  std::size_t dropped = 0;
};
Cut newestBytes(std::string_view text, std::size_t budget);

}  // namespace korvane::commands
