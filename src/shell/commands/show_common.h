#pragma once
// What several `show` views ask the system alike.

#include <string>
#include <string_view>

#include "core/units.h"

namespace korvane::commands {

// The unit's state word (active, inactive, failed, ...): a stopped unit makes systemctl
// fail, but its word is what the views show.
inline std::string unitState(std::string_view unit) { return UnitActiveState(unit).value; }

}  // namespace korvane::commands
