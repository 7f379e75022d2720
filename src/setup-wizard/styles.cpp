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

// A row as the box's text area shows it: widest gaps shrunk, then wrapped.
std::string FitRow(std::string_view row, int area) {
  std::vector<std::string> lines = Split(row, '\n');
  for (std::string& line : lines) line = tui::Wrap(FitLine(line, area), area);
  return Join(lines, "\n");
}

// Nothing but blanks is visible in the line.
bool VisiblyBlank(std::string_view line) {
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == tui::kEsc) {
      i += tui::EscapeLength(line, i);
    } else if (line[i] != ' ') {
      return false;
    } else {
      ++i;
    }
  }
  return true;
}

// Whether the usual form of a hint row is wider than the text area.
bool hintsWrap(const Row& row, int area) { return tui::DisplayWidth(Split(row.text, '\n').back()) > area; }

// The rows of the box: its border, and its padding while the full form stands.
constexpr int kBorderRows = 2;
constexpr int kPaddingRows = 2;

// One line of the compact form, from a row of `role`; a List entry stands for its
// list. A standby line (the log's summary) shows only once the log has given way.
struct CompactLine {
  RowRole role;
  std::string text;
  const ListRows* list = nullptr;
  bool standby = false;
  bool blank = false;
};

// The order in which roles give way, once the blank lines have; Log gives way to its
// summary line.
constexpr RowRole kShedOrder[] = {RowRole::Spacer, RowRole::Logo, RowRole::Explanatory, RowRole::Log};

// Marks every `n`th of `count` candidates to keep, `keep` of them spread evenly.
bool spreadPick(int i, int keep, int count) { return (i + 1) * keep / count != i * keep / count; }

// Keeps `keep` of the blank lines, spread over the screen: one in each run of blank
// lines first, then the second and further ones of the runs; the others are dropped.
void keepBlankLines(std::vector<CompactLine>& lines, int keep) {
  std::vector<bool> opensRun(lines.size(), false);
  int runs = 0, extras = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].blank) continue;
    opensRun[i] = i == 0 || !lines[i - 1].blank;
    (opensRun[i] ? runs : extras)++;
  }
  const int keepRuns = std::min(keep, runs), keepExtras = std::min(keep - keepRuns, extras);
  int run = 0, extra = 0;
  std::vector<CompactLine> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool stays = !lines[i].blank || (opensRun[i] ? spreadPick(run++, keepRuns, runs) : spreadPick(extra++, keepExtras, extras));
    if (stays) kept.push_back(std::move(lines[i]));
  }
  lines = std::move(kept);
}

// The items of `list` shown in `rows` rows: all, or a window around the selection
// with a mark above and below for the items left out. The windows are pages, so a
// move inside one changes only the two lines of the selection mark.
std::vector<std::string> WindowedList(const ListRows& list, int rows, int area) {
  const auto item = [&](int i) { return tui::Truncate(list.item(i), area); };
  std::vector<std::string> out;
  if (list.count <= rows) {
    for (int i = 0; i < list.count; ++i) out.push_back(item(i));
    return out;
  }
  if (rows < 3) return {item(list.selected)};
  const int page = rows - 2;
  const int first = std::min(list.selected / page * page, list.count - page);
  const auto mark = [](std::string_view arrow, int hidden) {
    return hidden > 0 ? dimStyle.Render("    " + std::string(arrow) + " " + std::to_string(hidden) + " weitere")
                      : std::string();
  };
  out.push_back(mark("↑", first));
  for (int i = first; i < first + page; ++i) out.push_back(item(i));
  out.push_back(mark("↓", list.count - first - page));
  return out;
}

// The compact form's lines from the rows and their fitted texts: the roles of
// kShedOrder in turn until the lines without blanks fit `fit` rows, the blank lines
// that still fit, then the list windowed into what is left.
std::vector<std::string> CompactLines(const std::vector<Row>& rows, const std::vector<std::string>& fitted, int area,
                                      int fit) {
  // 1. Every row's lines, the blank ones marked; a list as one entry.
  std::vector<CompactLine> lines;
  const auto add = [&](RowRole role, std::string_view text, bool standby) {
    for (std::string& line : Split(text, '\n')) {
      const bool blank = VisiblyBlank(line);
      lines.push_back({role, std::move(line), nullptr, standby, blank});
    }
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    if (row.role == RowRole::List) {
      lines.push_back({RowRole::List, "", &row.list});
    } else {
      add(row.role, fitted[i], false);
      if (row.role == RowRole::Log) add(RowRole::Body, FitRow(row.alt, area), true);
    }
  }
  const auto height = [&] {
    int n = 0;
    for (const CompactLine& line : lines) n += line.standby || line.blank ? 0 : line.list ? line.list->count : 1;
    return n;
  };
  // 2. The roles that give way, in turn, until the lines fit.
  for (RowRole shed : kShedOrder) {
    if (height() <= fit) break;
    std::erase_if(lines, [&](const CompactLine& line) { return line.role == shed; });
    if (shed == RowRole::Log) {
      for (CompactLine& line : lines) line.standby = false;
    }
  }
  // 3. As many blank lines as the rows left hold.
  keepBlankLines(lines, std::max(fit - height(), 0));
  // 3. The list in the rows the other lines leave.
  int others = 0;
  for (const CompactLine& line : lines) others += line.standby || line.list ? 0 : 1;
  std::vector<std::string> out;
  for (CompactLine& line : lines) {
    if (line.standby) continue;
    if (!line.list) {
      out.push_back(std::move(line.text));
      continue;
    }
    for (std::string& item : WindowedList(*line.list, std::max(fit - others, 1), area)) out.push_back(std::move(item));
  }
  return out;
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
  for (const std::string& row : rows) fitted.push_back(FitRow(row, area));
  return boxStyle.Width(w).Render(tui::JoinVertical(align, fitted));
}

Row hintsRow(std::initializer_list<std::string_view> hints) {
  const std::string separator = " " + dimStyle.Render("│") + " ";
  std::string line;
  for (std::string_view hint : hints) {
    if (!line.empty()) line += separator;
    line += hintStyle.Render(hint);
  }
  return Row(RowRole::Hints, renderHints(hints), std::move(line));
}

std::string frameScreen(const std::vector<Row>& rows, double align, int width, int height) {
  const int w = boxWidth(width);
  const int area = w - kBoxPadding;
  // 1. The full form, where it fits: a list counts one line per item until it is built.
  int lines = kBorderRows + kPaddingRows;
  std::vector<std::string> full;
  full.reserve(rows.size());
  for (const Row& row : rows) {
    if (row.role == RowRole::List) {
      lines += row.list.count;
      full.emplace_back();
      continue;
    }
    // The hints take their narrow form where the usual one would wrap, in both forms.
    full.push_back(FitRow(row.role == RowRole::Hints && hintsWrap(row, area) ? "\n" + row.alt : row.text, area));
    lines += static_cast<int>(std::count(full.back().begin(), full.back().end(), '\n')) + 1;
  }
  if (lines <= height) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].role != RowRole::List) continue;
      std::string list;
      for (int item = 0; item < rows[i].list.count; ++item) list += (item > 0 ? "\n" : "") + rows[i].list.item(item);
      full[i] = FitRow(list, area);
    }
    return boxStyle.Width(w).Render(tui::JoinVertical(align, full));
  }
  // 2. The compact form: no padding rows, what gives way gone.
  const std::vector<std::string> compact = CompactLines(rows, full, area, height - kBorderRows);
  // Aligned in the whole text area: the rules that set the full form's width may be gone.
  const std::string block = tui::JoinVertical(align, compact);
  return boxStyle.Padding(0, 3).Width(w).Render(
      tui::Place(area, static_cast<int>(compact.size()), align, tui::kTop, block));
}

std::string busyScreen(std::string_view title, const tui::Spinner& spinner, std::string_view running,
                       std::string_view note, int width) {
  const std::vector<std::string> rows = {
      "", titleStyle.Render(title), "", spinner.View() + "  " + std::string(running), "", dimStyle.Render(note), "",
  };
  return frameScreen(rows, tui::kCenter, width);
}

}  // namespace korvane::setup
