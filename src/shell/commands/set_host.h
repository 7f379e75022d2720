#pragma once
// Inner pieces of the host-setting commands (set hostname, timezone, ntp, password),
// open to tests; the entry functions are declared in set.h.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace korvane::commands {

// The password request waits this long at most, connection included.
inline constexpr std::chrono::seconds kPasswordRequestTimeout{10};

// Only ASCII letters, digits and hyphens, and not empty (the name comes trimmed).
Status checkHostname(std::string_view name);

// The API request body {"new_password": ...}; absent when the text is not valid
// UTF-8, which a JSON string cannot carry unchanged.
std::optional<std::string> passwordRequestBody(std::string_view password);

}  // namespace korvane::commands
