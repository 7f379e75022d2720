// diagnose speed: one timed download through curl, reported in megabits per second.

#include <charconv>
#include <cmath>

#include "core/text.h"
#include "shell/commands/common.h"
#include "shell/commands/diagnose.h"
#include "shell/commands/diagnose_internal.h"

#ifndef KORVANE_SPEEDTEST_URL
#error "KORVANE_SPEEDTEST_URL is set by the build (CMake cache variable of the same name)"
#endif

namespace korvane::commands {
namespace diagnose {

std::string_view speedTestURL() { return KORVANE_SPEEDTEST_URL; }

std::string speedTestCommandLine(std::string_view url) {
  return "curl -L --max-time 10 -o /dev/null -w '%{speed_download}' " + std::string(url) + " 2>/dev/null";
}

std::optional<double> parseSpeed(std::string_view text) {
  text = TrimSpaceView(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::string formatMbps(double bytesPerSecond) {
  char buffer[400];  // the largest double has 309 digits before the point
  // to_chars ignores the locale, so the decimal point stays a point whatever LC_NUMERIC says.
  // One division instead of "* 8 / 1'000'000": the same rounding, but no overflow to "inf" near the largest double.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, bytesPerSecond / 125'000,
                                       std::chars_format::fixed, 1);
  if (ec != std::errc()) return "–";
  return std::string(buffer, end);
}

}  // namespace diagnose

Status DiagnoseSpeed(const Args&) {
  Header("Netzwerk Speedtest");
  Print("  " + Hint_("Speedtest via curl...") + "\n\n  Download: ");
  const Result<std::string> run = RunOutputShell(diagnose::speedTestCommandLine(diagnose::speedTestURL()));
  if (!run.ok()) return Wrap("Speedtest nicht verfügbar: ", *run.error);

  const std::optional<double> speed = diagnose::parseSpeed(run.value);
  if (speed) {
    Print(Ok_(diagnose::formatMbps(*speed)) + " Mbps\n");
  } else {
    Print(Hint_("Konnte Geschwindigkeit nicht ermitteln") + "\n");
  }
  Print("\n");
  return std::nullopt;
}

}  // namespace korvane::commands
