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

// Prints the prompt and reads one line with the terminal's echo off, then prints the
// line feed the operator's Enter did not show; the line comes back trimmed. Without a
// terminal the line is read with echo through ReadInput. Echo is back on every way
// out: Ctrl+C ends the prompt and gives nothing back (the caller cancels); SIGTERM,
// SIGHUP and SIGQUIT restore the terminal and then take their previous course.
std::optional<std::string> readPassword(std::string_view prompt);

}  // namespace korvane::commands
