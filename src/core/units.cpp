#include "core/units.h"

#include "core/process.h"

namespace korvane {

Result<std::string> UnitActiveState(std::string_view unit) {
  return RunOutput("systemctl", {"is-active", std::string(unit)});
}

}  // namespace korvane
