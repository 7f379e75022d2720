#pragma once
// The interactive session of the management shell: banner, history and the read loop,
// which hands each line to the router (router.h) and shows the error it returns.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "core/error.h"

namespace korvane::shell {

// Banner with the product art, tagline, versions and the help hint.
std::string Banner(const std::string& osVersion, const std::string& appVersion);

// The whole interactive session; returns when the read loop ends.
void Run();

// A command's error as the session shows it on standard error.
std::string errorText(const Error& error);

// Root's history lives in the log directory; everyone else's under $HOME (may be unset).
std::string historyPath(bool root, const char* home);
// The mode a missing history file is created with, before the umask.
mode_t historyMode(bool root);

}  // namespace korvane::shell
