#pragma once
// The interactive session of the management shell.

#include <string>

namespace korvane::shell {

// Banner with the product art, tagline, versions and the help hint.
std::string Banner(const std::string& osVersion, const std::string& appVersion);

// The whole interactive session; returns when the session ends.
void Run();

}  // namespace korvane::shell
