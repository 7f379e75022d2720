#pragma once
// Terminal styles: foreground colour, text attributes, a rounded border in its own
// colour, padding and block width; and the block layout helpers (vertical joining,
// placing a block in an area). Styles are values: every setter returns a new style.

#include <string>
#include <string_view>
#include <vector>

#include "tui/color.h"

namespace korvane::tui {

// Positions along an axis: 0 is left or top, 0.5 the middle, 1 right or bottom.
inline constexpr double kLeft = 0.0;
inline constexpr double kTop = 0.0;
inline constexpr double kCenter = 0.5;

enum class BorderKind { None, Rounded };

class Style {
 public:
  Style Foreground(Color c) const;
  Style Bold(bool on = true) const;
  Style Blink(bool on = true) const;
  Style Reverse(bool on = true) const;
  Style Border(BorderKind kind) const;
  Style BorderForeground(Color c) const;
  Style Padding(int vertical, int horizontal) const;
  Style Padding(int top, int right, int bottom, int left) const;
  // Block width including padding, excluding the border; 0 = as wide as the text.
  Style Width(int columns) const;

  int width() const { return width_; }

  // Wraps the text at the width minus the padding, styles every line, fills every
  // line to the block width, adds padding and border.
  std::string Render(std::string_view text) const;  // in DefaultProfile()
  std::string Render(std::string_view text, ColorProfile profile) const;

 private:
  std::string TextSequence(ColorProfile profile) const;

  Color foreground_;
  bool bold_ = false;
  bool blink_ = false;
  bool reverse_ = false;
  BorderKind border_ = BorderKind::None;
  Color borderForeground_;
  int padTop_ = 0, padRight_ = 0, padBottom_ = 0, padLeft_ = 0;
  int width_ = 0;
};

// Stacks blocks top to bottom; narrower lines are aligned at `pos` (0 left, 0.5 centre)
// within the widest line and filled with blanks to its width.
std::string JoinVertical(double pos, const std::vector<std::string>& blocks);

// Places the block at (hpos, vpos) in an area of width x height cells, filling the rest
// with blanks. Along an axis where the block is as large as the area or larger, it is
// neither moved nor cut.
std::string Place(int width, int height, double hpos, double vpos, std::string_view block);

}  // namespace korvane::tui
