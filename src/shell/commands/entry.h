#pragma once
// The shape every shell command shares: the words after the ones the dispatcher
// consumed, and success or an error with one German message.

#include <string>
#include <vector>

#include "core/error.h"

namespace korvane::commands {

using Args = std::vector<std::string>;
using EntryFunction = Status (*)(const Args& args);

}  // namespace korvane::commands
