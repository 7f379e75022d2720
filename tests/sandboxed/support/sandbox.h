#pragma once
// Helpers for tests that run inside the appliance sandbox (scripts/sandbox).

#include <string>
#include <vector>

namespace korvane::testing {

// The sandbox's state directory (stand-in answers and the call log).
std::string SandboxState();

// Lines the stand-ins appended to the call log so far.
std::vector<std::string> SandboxCalls();

// Runs `fn` in a child process under the given user id; returns the child's exit code.
int RunAsUser(unsigned uid, int (*fn)());

}  // namespace korvane::testing
