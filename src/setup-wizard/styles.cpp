#include "setup-wizard/styles.h"

#include <algorithm>

#include "core/text.h"
#include "tui/ansi.h"

namespace korvane::setup {

using tui::Color;
using tui::Style;

const Style titleStyle = Style().Bold().Foreground(Color::Hex("#4a9eff"));
const Style subtitleStyle = Style().Foreground(Color::Hex("#8ab8e8"));
const Style labelStyle = Style().Bold().Foreground(Color::Hex("#8ab8e8"));
const Style dimStyle = Style().Foreground(Color::Hex("#6c7a8a"));
const Style errorStyle = Style().Bold().Foreground(Color::Hex("#ff6b6b"));
const Style successStyle = Style().Bold().Foreground(Color::Hex("#51cf66"));
const Style warningStyle = Style().Foreground(Color::Hex("#ffd43b"));
const Style selectedStyle = Style().Bold().Foreground(Color::Hex("#4a9eff"));
const Style textStyle = Style().Foreground(Color::Hex("#e8f0f8"));
const Style hintStyle = Style().Foreground(Color::Hex("#6c7a8a"));
const Style boxStyle =
    Style().Border(tui::BorderKind::Rounded).BorderForeground(Color::Hex("#2a4a6a")).Padding(1, 3);
const Style separatorStyle = Style().Foreground(Color::Hex("#2a4a6a"));

namespace {

// Columns the box's padding takes from its width.
constexpr int kBoxPadding = 6;

// Only "─" characters are visible in the line (escape sequences aside).
bool IsRule(std::string_view line) {
  std::string_view rest = line;
  bool any = false;
  while (!rest.empty()) {
    if (rest[0] == tui::kEsc) {
      rest.remove_prefix(tui::EscapeLength(rest, 0));
    } else if (rest.starts_with("─")) {
      rest.remove_prefix(std::string_view("─").size());
      any = true;
    } else {
      return false;
    }
  }
  return any;
}

// Shrinks the widest run of blanks between visible text by up to `excess` columns,
// keeping one blank. Runs of one or two blanks are spacing within the text (hint
// separators, labels) and are left for the wrap.
std::string ShrinkWidestGap(std::string_view line, int excess) {
  std::size_t bestStart = 0, bestLen = 0;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == tui::kEsc) {
      i += tui::EscapeLength(line, i);
      continue;
    }
    if (line[i] != ' ') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < line.size() && line[j] == ' ') ++j;
    const bool interior = tui::DisplayWidth(line.substr(0, i)) > 0 && tui::DisplayWidth(line.substr(j)) > 0;
    if (interior && j - i > bestLen) bestStart = i, bestLen = j - i;
    i = j;
  }
  if (bestLen < 3) return std::string(line);
  const std::size_t cut = std::min<std::size_t>(static_cast<std::size_t>(excess), bestLen - 1);
  std::string out(line);
  out.erase(bestStart, cut);
  return out;
}

std::string FitLine(std::string_view line, int area) {
  const int excess = tui::DisplayWidth(line) - area;
  if (excess <= 0) return std::string(line);
  std::string fitted = ShrinkWidestGap(line, excess);
  if (tui::DisplayWidth(fitted) > area && IsRule(fitted)) fitted = tui::Truncate(fitted, area);
  return fitted;
}

}  // namespace

tui::Spinner newSpinner() {
  return tui::Spinner({"⣾ ", "⣽ ", "⣻ ", "⢿ ", "⡿ ", "⣟ ", "⣯ ", "⣷ "}, std::chrono::milliseconds(100),
                      Style().Foreground(Color::Hex("#4a9eff")));
}

int boxWidth(int width) { return std::clamp(width - 4, 50, 72); }

std::string renderHeader(int step, int total, int width) {
  const std::string title = titleStyle.Render("⬡ Tessaro Korvane OS");
  const std::string counter =
      dimStyle.Render("Schritt " + std::to_string(step) + " / " + std::to_string(total));
  const int w = boxWidth(width);
  int gap = w - tui::DisplayWidth(title) - tui::DisplayWidth(counter);
  if (gap <= 0) gap = 1;
  return title + std::string(static_cast<std::size_t>(gap), ' ') + counter + "\n" +
         separatorStyle.Render(Repeat("─", w));
}

std::string renderHints(std::initializer_list<std::string_view> hints) {
  const std::string separator = "  " + dimStyle.Render("│") + "  ";
  std::string line;
  bool first = true;
  for (std::string_view hint : hints) {
    if (!first) line += separator;
    line += hintStyle.Render(hint);
    first = false;
  }
  return "\n" + line;
}

std::string renderRadio(std::string_view label, bool selected) {
  const std::string line = std::string("  ") + (selected ? "◉" : "○") + "  " + std::string(label);
  return (selected ? selectedStyle : textStyle).Render(line);
}

std::string frameScreen(const std::vector<std::string>& rows, double align, int width) {
  const int w = boxWidth(width);
  const int area = w - kBoxPadding;
  std::vector<std::string> fitted;
  fitted.reserve(rows.size());
  for (const std::string& row : rows) {
    std::vector<std::string> lines = Split(row, '\n');
    for (std::string& line : lines) line = tui::Wrap(FitLine(line, area), area);
    fitted.push_back(Join(lines, "\n"));
  }
  return boxStyle.Width(w).Render(tui::JoinVertical(align, fitted));
}

std::string busyScreen(std::string_view title, const tui::Spinner& spinner, std::string_view running,
                       std::string_view note, int width) {
  const std::vector<std::string> rows = {
      "", titleStyle.Render(title), "", spinner.View() + "  " + std::string(running), "", dimStyle.Render(note), "",
  };
  return frameScreen(rows, tui::kCenter, width);
}

}  // namespace korvane::setup
