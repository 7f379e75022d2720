#pragma once
// The shape every shell command shares: the words after the ones the dispatcher
// consumed, and success or an error with one German message.

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace korvane::commands {

using Args = std::vector<std::string>;
using EntryFunction = Status (*)(const Args& args);

// A handler's answer when its words do not fit its command. The router shows the usage its
// node in the command table holds instead, so each usage text is written in one place.
inline constexpr std::string_view kWrongWords = "usage: ";
inline Error WrongWords() { return Error{std::string(kWrongWords)}; }

}  // namespace korvane::commands
