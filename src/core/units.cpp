/*
 * Asks systemctl for unit states: for one unit with the run's error kept, or for several in a
 * single call whose output lines are matched to the units by position.
 */
#include "core/units.h"

#include <algorithm>

#include "core/process.h"
#include "core/text.h"

namespace korvane {

Result<std::string> UnitActiveState(std::string_view unit) {
  return RunOutput("systemctl", {"is-active", std::string(unit)});
}

std::vector<std::string> UnitActiveStates(const std::vector<std::string>& units) {
  std::vector<std::string> states(units.size());
  if (units.empty()) return states;
  std::vector<std::string> args{"is-active"};
  args.insert(args.end(), units.begin(), units.end());
  // Any unit not active makes systemctl fail; the words still come, one line per unit.
  const std::string output = RunOutput("systemctl", args).value;
  std::string_view rest = output;
  for (std::string& state : states) {
    if (rest.empty()) break;
    // Without a final line feed find gives npos, so both clamps matter: for "active\nfailed" the
    // second pass has end 6 and removes 6 characters, not 7.
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    state = TrimSpace(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return states;
}

}  // namespace korvane
