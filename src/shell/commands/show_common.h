#pragma once
// What several `show` views ask the system alike.

#include <string>
#include <string_view>

#include "core/process.h"

namespace korvane::commands {

// The unit's state word from `systemctl is-active` (active, inactive, failed, ...);
// a stopped unit makes systemctl fail, but its word is what the views show.
inline std::string unitState(std::string_view unit) {
  return RunOutput("systemctl", {"is-active", std::string(unit)}).value;
}

}  // namespace korvane::commands
