#pragma once
// The host-name rule both programs apply, and the name the kernel holds now.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Why a name is no host name. Each caller words the reason its own way.
enum class HostNameFault { kEmpty, kTooLong, kBadCharacter };

// No limit on the length: only the wizard holds the name to one DNS label.
inline constexpr std::size_t kNoHostNameLimit = std::string_view::npos;
// One DNS label.
inline constexpr std::size_t kMaxHostNameLabel = 63;

// Letters, digits and "-", at least one and at most `maxLength` bytes; the first fault
// in that order, or none.
std::optional<HostNameFault> HostNameFaultOf(std::string_view name, std::size_t maxLength = kNoHostNameLimit);

// True when the name has no fault and no length limit applies.
inline bool IsHostName(std::string_view name) { return !HostNameFaultOf(name); }

// The kernel's host name as gethostname gives it; empty when it cannot be read.
std::string KernelHostName();

}  // namespace korvane
