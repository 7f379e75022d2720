#pragma once
// Colours and the terminal's colour profile. Styles name 24-bit colours; what reaches
// the terminal follows its profile: nothing under NO_COLOR or TERM=dumb, the 16 colours
// on a console (core/glyphs.h IsConsoleTerm), and the nearest of the 256 or 16 palette
// colours where 24-bit colour is not offered.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace korvane::tui {

enum class ColorProfile { NoColor, ANSI16, ANSI256, TrueColor };

struct Color {
  enum class Kind : std::uint8_t { None, RGB, Indexed };
  Kind kind = Kind::None;
  std::uint8_t r = 0, g = 0, b = 0;
  std::uint8_t index = 0;  // 0-255 of the 256-colour palette

  // "#rrggbb"; anything else gives no colour.
  static Color Hex(std::string_view hex);
  static constexpr Color Indexed(std::uint8_t i) { return Color{Kind::Indexed, 0, 0, 0, i}; }
  bool none() const { return kind == Kind::None; }
  friend bool operator==(const Color&, const Color&) = default;
};

// SGR parameters that set `c` as foreground under `profile` ("38;2;r;g;b", "38;5;n",
// "31", "91"), or "" when the profile shows no colour.
std::string ForegroundParams(Color c, ColorProfile profile);

// Nearest palette entries (the way common terminal toolkits pick them).
std::uint8_t NearestANSI256(std::uint8_t r, std::uint8_t g, std::uint8_t b);
std::uint8_t NearestANSI16(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The profile the environment asks for; `getenv` returns nullptr for unset variables.
ColorProfile DetectColorProfile(const std::function<const char*(const char*)>& getenv);

// The profile styles render with when none is given: 24-bit until the program sets it.
ColorProfile DefaultProfile();
void SetDefaultProfile(ColorProfile profile);

}  // namespace korvane::tui
