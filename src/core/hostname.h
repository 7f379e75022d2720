#pragma once
// The host-name rule both programs apply, and the name the kernel holds now.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Why a name is no host name. Each caller words the reason its own way.
enum class HostNameFault { kEmpty, kTooLong, kBadCharacter, kEdgeHyphen };

// One DNS label: what hostnamectl takes as a static host name without a dot.
inline constexpr std::size_t kMaxHostNameLabel = 63;

// Letters, digits and "-", at least one and at most 63 bytes, no "-" at the start or
// the end; the first fault in that order, or none.
std::optional<HostNameFault> HostNameFaultOf(std::string_view name);

inline bool IsHostName(std::string_view name) { return !HostNameFaultOf(name); }

// The kernel's host name as gethostname gives it; empty when it cannot be read.
std::string KernelHostName();

}  // namespace korvane
