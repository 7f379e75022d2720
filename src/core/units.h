#pragma once
// What systemd says of a unit.

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace korvane {

// `systemctl is-active UNIT`: its state word (active, inactive, failed, ...) in `value`,
// and an error whenever the unit is not active; a stopped unit makes systemctl fail,
// but its word still comes back.
Result<std::string> UnitActiveState(std::string_view unit);

// One `systemctl is-active` for several units: their state words in the units' order
// (empty where systemctl printed none, as when it cannot start).
std::vector<std::string> UnitActiveStates(const std::vector<std::string>& units);

}  // namespace korvane
