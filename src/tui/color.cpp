/*
 * Turns colours into SGR foreground parameters that suit the terminal. ForegroundParams passes
 * 24-bit values through under TrueColor and otherwise reduces them to a palette index, by distance
 * for 256 colours and by hue or grey level for 16. DetectColorProfile picks the profile from
 * environment variables, where the first matching test wins, so the order of its tests matters.
 * The default profile is kept apart in one atomic; detection does not set it, so the caller has to
 * store the result.
 */
#include "tui/color.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "core/glyphs.h"

namespace korvane::tui {
namespace {

struct RGB {
  int r, g, b;
};

// The usual xterm values of the 16 basic colours.
constexpr std::array<RGB, 16> kANSI16 = {{
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xc0, 0xc0, 0xc0},
    {0x80, 0x80, 0x80}, {0xff, 0x00, 0x00}, {0x00, 0xff, 0x00}, {0xff, 0xff, 0x00},
    {0x00, 0x00, 0xff}, {0xff, 0x00, 0xff}, {0x00, 0xff, 0xff}, {0xff, 0xff, 0xff},
}};

constexpr std::array<int, 6> kCubeLevels = {0x00, 0x5f, 0x87, 0xaf, 0xd7, 0xff};

// Squared "redmean" distance: cheap and close enough to perceived difference.
long Distance(RGB a, RGB c) {
  // The mean red shifts weight between the outer channels: near 0, red counts about 2 and blue
  // about 3, and near 255 the other way round. Green counts 4 throughout.
  const long mean = (a.r + c.r) / 2;
  const long dr = a.r - c.r, dg = a.g - c.g, db = a.b - c.b;
  return ((512 + mean) * dr * dr >> 8) + 4 * dg * dg + ((767 - mean) * db * db >> 8);
}

RGB PaletteRGB(std::uint8_t index) {
  if (index < 16) return kANSI16[index];
  if (index >= 232) {
    const int v = 8 + 10 * (index - 232);
    return {v, v, v};
  }
  // The colour cube is a base-6 number with red as the highest digit: index 75 gives 59 = 1*36 +
  // 3*6 + 5, which is {0x5f, 0xaf, 0xff}.
  const int i = index - 16;
  return {kCubeLevels[i / 36], kCubeLevels[(i / 6) % 6], kCubeLevels[i % 6]};
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::atomic<ColorProfile> gDefaultProfile{ColorProfile::TrueColor};

}  // namespace

Color Color::Hex(std::string_view hex) {
  // The size test comes first, so the reads up to hex[6] below stay in range.
  if (hex.size() != 7 || hex[0] != '#') return Color{};
  std::array<int, 6> d{};
  for (int i = 0; i < 6; ++i) {
    d[i] = HexDigit(hex[i + 1]);
    if (d[i] < 0) return Color{};
  }
  return Color{Kind::RGB, static_cast<std::uint8_t>(d[0] * 16 + d[1]),
               static_cast<std::uint8_t>(d[2] * 16 + d[3]), static_cast<std::uint8_t>(d[4] * 16 + d[5]), 0};
}

std::uint8_t NearestANSI256(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const RGB want{r, g, b};
  // Rounds a channel to the nearest cube level. The steps are uneven, 0 to 95 and then 40 apart,
  // so the first two cuts, 48 and 115, are written out. For 74, 158, 255 the levels are 1, 3 and
  // 5, which makes index 16 + 36 + 18 + 5 = 75.
  auto level = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
  const int ri = level(r), gi = level(g), bi = level(b);
  const RGB cube{kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]};
  const int average = (r + g + b) / 3;
  // Greys run from 8 to 238 in steps of 10, and the clamps keep the index within 0 to 23.
  const int grayIndex = average > 238 ? 23 : (average < 3 ? 0 : (average - 3) / 10);
  const int gv = 8 + 10 * grayIndex;
  // On a tie the cube entry wins over the grey.
  if (Distance(want, cube) <= Distance(want, RGB{gv, gv, gv})) {
    return static_cast<std::uint8_t>(16 + 36 * ri + 6 * gi + bi);
  }
  return static_cast<std::uint8_t>(232 + grayIndex);
}

std::uint8_t NearestANSI16(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // A colour with a clear hue keeps its hue (a light red stays red, never grey) and
  // takes the bright variant when it is light; a greyish one takes the nearest grey.
  const int hi = std::max({r, g, b});
  const int lo = std::min({r, g, b});
  if (hi - lo <= 48) {
    // Pairs of brightness and palette index, sorted by brightness, which is why 8 comes before 7.
    // On a tie min_element keeps the darker entry.
    constexpr std::array<std::pair<int, std::uint8_t>, 4> kGreys = {{{0, 0}, {128, 8}, {192, 7}, {255, 15}}};
    const int average = (r + g + b) / 3;
    auto nearest = std::min_element(kGreys.begin(), kGreys.end(), [&](const auto& x, const auto& y) {
      return std::abs(x.first - average) < std::abs(y.first - average);
    });
    return nearest->second;
  }
  const double d = hi - lo;
  // For 74, 158, 255 blue is highest, so the hue is 60 * (-84 / 181) + 240, about 212. That rounds
  // to sector 4, blue, and the high channel of 255 turns index 4 into 12.
  double hue = hi == r ? 60.0 * ((g - b) / d) : hi == g ? 60.0 * ((b - r) / d) + 120.0 : 60.0 * ((r - g) / d) + 240.0;
  if (hue < 0) hue += 360.0;
  // Hues from 330 up round to 6, and the modulo brings them back to red.
  const int sector = static_cast<int>(std::lround(hue / 60.0)) % 6;  // red, yellow, green, cyan, blue, magenta
  constexpr std::array<std::uint8_t, 6> kNormal = {1, 3, 2, 6, 4, 5};
  const std::uint8_t index = kNormal[static_cast<std::size_t>(sector)];
  return hi >= 0xC0 ? static_cast<std::uint8_t>(index + 8) : index;
}

std::string ForegroundParams(Color c, ColorProfile profile) {
  if (c.none() || profile == ColorProfile::NoColor) return {};
  if (profile == ColorProfile::TrueColor && c.kind == Color::Kind::RGB) {
    return "38;2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" + std::to_string(c.b);
  }
  if (profile != ColorProfile::ANSI16) {
    const std::uint8_t index = c.kind == Color::Kind::Indexed ? c.index : NearestANSI256(c.r, c.g, c.b);
    return "38;5;" + std::to_string(index);
  }
  std::uint8_t index = c.index;
  if (c.kind == Color::Kind::RGB) {
    index = NearestANSI16(c.r, c.g, c.b);
  } else if (index >= 16) {
    // Indexes below 16 are used as they are; higher ones have to go through RGB to find a basic
    // colour.
    const RGB rgb = PaletteRGB(index);
    index = NearestANSI16(static_cast<std::uint8_t>(rgb.r), static_cast<std::uint8_t>(rgb.g),
                          static_cast<std::uint8_t>(rgb.b));
  }
  // Indexes 0-7 map to 30-37 and 8-15 to 90-97, so 12 becomes "94".
  return std::to_string(index < 8 ? 30 + index : 90 + index - 8);
}

ColorProfile DetectColorProfile(const std::function<const char*(const char*)>& getenv) {
  // Unset and empty variables look the same to the tests below.
  auto value = [&](const char* name) {
    const char* v = getenv(name);
    return std::string_view(v ? v : "");
  };
  // https://no-color.org: present and not empty.
  if (!value("NO_COLOR").empty()) return ColorProfile::NoColor;
  const std::string_view term = value("TERM");
  if (term == "dumb") return ColorProfile::NoColor;
  // The Linux console shows 24-bit colour as the nearest of its 16 anyway, and a serial
  // line carries "94" in far fewer bytes than "38;2;74;158;255".
  if (IsConsoleTerm(term)) return ColorProfile::ANSI16;
  const std::string_view colorterm = value("COLORTERM");
  if (colorterm == "truecolor" || colorterm == "24bit") {
    // screen passes 256 colours only; tmux announces itself and passes 24-bit colour.
    if (term.starts_with("screen") && value("TERM_PROGRAM") != "tmux") return ColorProfile::ANSI256;
    return ColorProfile::TrueColor;
  }
  if (colorterm == "yes" || colorterm == "true") return ColorProfile::ANSI256;
  if (term == "alacritty" || term == "contour" || term == "wezterm" || term == "xterm-kitty" ||
      term == "xterm-ghostty" || term.ends_with("-direct") || term.ends_with("-truecolor")) {
    return ColorProfile::TrueColor;
  }
  // This must come before the test for "color", which "xterm-256color" would also match.
  if (term.find("256color") != std::string_view::npos) return ColorProfile::ANSI256;
  if (term == "linux" || term == "xterm" || term.find("color") != std::string_view::npos ||
      term.find("ansi") != std::string_view::npos) {
    return ColorProfile::ANSI16;
  }
  // Reached only when TERM and COLORTERM settled nothing.
  const std::string_view force = value("CLICOLOR_FORCE");
  if (!force.empty() && force != "0") return ColorProfile::ANSI16;
  return ColorProfile::NoColor;
}

// Relaxed order is enough because no other data is published through this value.
ColorProfile DefaultProfile() { return gDefaultProfile.load(std::memory_order_relaxed); }

void SetDefaultProfile(ColorProfile profile) { gDefaultProfile.store(profile, std::memory_order_relaxed); }

}  // namespace korvane::tui
