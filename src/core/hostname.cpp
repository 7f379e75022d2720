#include "core/hostname.h"

#include <unistd.h>

#include <algorithm>

namespace korvane {

std::optional<HostNameFault> HostNameFaultOf(std::string_view name) {
  if (name.empty()) return HostNameFault::kEmpty;
  if (name.size() > kMaxHostNameLabel) return HostNameFault::kTooLong;
  const bool allowed = std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
  if (!allowed) return HostNameFault::kBadCharacter;
  if (name.front() == '-' || name.back() == '-') return HostNameFault::kEdgeHyphen;
  return std::nullopt;
}

std::string KernelHostName() {
  // Larger than any name the kernel holds, so a name of the full 64 bytes fits.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

}  // namespace korvane
