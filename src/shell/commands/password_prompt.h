#pragma once
// The password prompt of set password, with its own terminal handling.

#include <optional>
#include <string>
#include <string_view>

namespace korvane::commands {

// Prints the prompt and reads one line with the terminal's echo off, then prints the
// line feed the operator's Enter did not show; the line comes back trimmed. Without a
// terminal the line is read with echo through ReadInput. Echo is back on every way
// out: Ctrl+C ends the prompt and gives nothing back (the caller cancels); SIGTERM,
// SIGHUP and SIGQUIT restore the terminal and then take their previous course.
std::optional<std::string> readPassword(std::string_view prompt);

}  // namespace korvane::commands
