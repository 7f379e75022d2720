/*
 * Turns text into blocks of lines with colour, padding and border, and stacks or positions
 * finished blocks. Render() works from the inside out: wrap, colour, fill to equal width, pad,
 * then frame. Widths are counted in display columns, and each line closes its own colour, so
 * blocks can be cut and joined line by line.
 */
#include "tui/style.h"

#include <algorithm>

#include "core/text.h"
#include "tui/ansi.h"

namespace korvane::tui {
namespace {

// A negative count gives no blanks; cast as it is, it would become a huge size.
std::string Blanks(int n) { return std::string(static_cast<std::size_t>(std::max(0, n)), ' '); }

// Empty text gets no sequence at all, and the reset keeps what follows plain.
std::string Wrapped(std::string_view sequence, std::string_view text) {
  if (sequence.empty() || text.empty()) return std::string(text);
  std::string out(sequence);
  out += text;
  out += kReset;
  return out;
}

std::vector<std::string> Lines(std::string_view block) { return Split(block, '\n'); }

std::vector<int> Widths(const std::vector<std::string>& lines) {
  std::vector<int> widths;
  widths.reserve(lines.size());
  for (const std::string& line : lines) widths.push_back(DisplayWidth(line));
  return widths;
}

}  // namespace

// Like the other setters this returns a changed copy, so one base style can serve several others.
Style Style::Foreground(Color c) const {
  Style s = *this;
  s.foreground_ = c;
  return s;
}

Style Style::Bold(bool on) const {
  Style s = *this;
  s.bold_ = on;
  return s;
}

Style Style::Blink(bool on) const {
  Style s = *this;
  s.blink_ = on;
  return s;
}

Style Style::Reverse(bool on) const {
  Style s = *this;
  s.reverse_ = on;
  return s;
}

Style Style::Border(BorderKind kind) const {
  Style s = *this;
  s.border_ = kind;
  return s;
}

Style Style::BorderForeground(Color c) const {
  Style s = *this;
  s.borderForeground_ = c;
  return s;
}

// Padding(1, 2) puts 1 row above and below and 2 columns on either side.
Style Style::Padding(int vertical, int horizontal) const {
  return Padding(vertical, horizontal, vertical, horizontal);
}

Style Style::Padding(int top, int right, int bottom, int left) const {
  Style s = *this;
  s.padTop_ = std::max(0, top);
  s.padRight_ = std::max(0, right);
  s.padBottom_ = std::max(0, bottom);
  s.padLeft_ = std::max(0, left);
  return s;
}

// Counts the padding but not the border: Width(20) with 2 columns of padding on each side leaves
// 16 for text, and a border makes the block 22 wide. 0 lets the text decide.
Style Style::Width(int columns) const {
  Style s = *this;
  s.width_ = std::max(0, columns);
  return s;
}

// Bold and reverse without a colour give "1;7" as parameters. A style that sets nothing gives an
// empty string, which Wrapped() takes as plain.
std::string Style::TextSequence(ColorProfile profile) const {
  std::string params;
  auto add = [&](std::string_view p) {
    if (p.empty()) return;
    if (!params.empty()) params += ';';
    params += p;
  };
  if (bold_) add("1");
  if (blink_) add("5");
  if (reverse_) add("7");
  add(ForegroundParams(foreground_, profile));
  return params.empty() ? std::string() : "\x1b[" + params + "m";
}

std::string Style::Render(std::string_view text) const { return Render(text, DefaultProfile()); }

std::string Style::Render(std::string_view input, ColorProfile profile) const {
  // 1. Normalise line ends and tabs, then wrap at the text area.
  std::string text = ReplaceAll(ReplaceAll(input, "\r\n", "\n"), "\t", "    ");
  // At least 1 column remains even when the padding is wider than the block; 0 means no wrapping.
  const int area = width_ > 0 ? std::max(1, width_ - padLeft_ - padRight_) : 0;
  if (area > 0) text = Wrap(text, area);

  // 2. Style every line by itself, then fill it to the block width.
  const std::string sequence = TextSequence(profile);
  std::vector<std::string> lines = Lines(text);
  const std::vector<int> widths = Widths(lines);
  // A line still wider than the text area widens the whole block and is not cut.
  const int blockWidth = std::max(area, widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end()));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The fill and the padding stay outside the colour, so a reversed text does not reverse them.
    // The widths were measured before any sequence was added.
    lines[i] = Blanks(padLeft_) + Wrapped(sequence, lines[i]) + Blanks(blockWidth - widths[i]) + Blanks(padRight_);
  }

  // 3. Padding rows above and below.
  const int outer = blockWidth + padLeft_ + padRight_;
  lines.insert(lines.begin(), static_cast<std::size_t>(padTop_), Blanks(outer));
  lines.insert(lines.end(), static_cast<std::size_t>(padBottom_), Blanks(outer));

  // 4. Border, each piece in the border colour.
  if (border_ == BorderKind::Rounded) {
    // A fresh style, so the border takes over none of the text's bold, blink or reverse.
    const std::string borderSeq = Style().Foreground(borderForeground_).TextSequence(profile);
    const std::string side = Wrapped(borderSeq, "│");
    for (std::string& line : lines) line = side + line + side;
    lines.insert(lines.begin(), Wrapped(borderSeq, "╭" + Repeat("─", outer) + "╮"));
    lines.push_back(Wrapped(borderSeq, "╰" + Repeat("─", outer) + "╯"));
  }
  return Join(lines, "\n");
}

// `pos` runs from 0 for left to 1 for right. A gap of 5 at 0.5 is cut to 2 before and leaves 3
// after, so all lines end up equally wide.
std::string JoinVertical(double pos, const std::vector<std::string>& blocks) {
  std::vector<std::string> lines;
  for (const std::string& block : blocks) {
    for (std::string& line : Lines(block)) lines.push_back(std::move(line));
  }
  const std::vector<int> widths = Widths(lines);
  const int widest = widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int gap = widest - widths[i];
    const int before = static_cast<int>(gap * pos);
    lines[i] = Blanks(before) + lines[i] + Blanks(gap - before);
  }
  return Join(lines, "\n");
}

// A block larger than the area is neither cut nor moved in that direction.
std::string Place(int width, int height, double hpos, double vpos, std::string_view block) {
  std::vector<std::string> lines = Lines(block);
  const std::vector<int> widths = Widths(lines);
  const int blockWidth = *std::max_element(widths.begin(), widths.end());
  const int rowWidth = std::max(width, blockWidth);
  if (width > blockWidth) {
    // The block moves as one: 20 columns in 80 at 0.5 get 30 blanks before each line, and a line
    // of 15 gets 35 after it.
    const int before = static_cast<int>((width - blockWidth) * hpos);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      lines[i] = Blanks(before) + lines[i] + Blanks(width - before - widths[i]);
    }
  }
  const int blockHeight = static_cast<int>(lines.size());
  if (height > blockHeight) {
    // 5 lines in a height of 24 at 0.5 get 9 rows above and 10 below.
    const int above = static_cast<int>((height - blockHeight) * vpos);
    lines.insert(lines.begin(), static_cast<std::size_t>(above), Blanks(rowWidth));
    lines.insert(lines.end(), static_cast<std::size_t>(height - blockHeight - above), Blanks(rowWidth));
  }
  return Join(lines, "\n");
}

}  // namespace korvane::tui
