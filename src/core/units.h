#pragma once
// What systemd says of a unit.

#include <string>
#include <string_view>

#include "core/error.h"

namespace korvane {

// `systemctl is-active UNIT`: its state word (active, inactive, failed, ...) in `value`,
// and an error whenever the unit is not active; a stopped unit makes systemctl fail,
// but its word still comes back.
Result<std::string> UnitActiveState(std::string_view unit);

}  // namespace korvane
