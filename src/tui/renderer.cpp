/*
 * Parses a frame into rows of cells, compares them with the rows drawn last and returns the cursor
 * moves, colours and text that make up the difference. Render() drives this: Parse() fills next_,
 * DiffRow() finds the changed span of each row, EmitCells() writes it, and a swap makes the new
 * rows the base for the next call. The result must reach the terminal whole and in order, because
 * the next difference is built on it.
 */
#include "tui/renderer.h"

#include <algorithm>

#include "tui/ansi.h"

namespace korvane::tui {
namespace {

// Beyond this many colour states Render() starts the table afresh, so a stream of new colours
// cannot grow it without end.
constexpr std::size_t kMaxStates = 4096;

// Takes positions from 0, the terminal counts from 1, and what is left out means 1: row 4 gives
// "5H" at column 0 and "5;10H" at column 9.
std::string MoveTo(int row, std::size_t col) {
  if (col == 0) return row == 0 ? "\x1b[H" : "\x1b[" + std::to_string(row + 1) + "H";
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

// A blank with any SGR state does not count, since a reversed one, for instance, is visible.
bool IsBlank(const auto& cell) { return cell.len == 1 && cell.bytes[0] == ' ' && cell.sgr == 0; }

// A template because the cell type is private to Renderer and cannot be named here. The text must
// fit into the cell's bytes.
template <class C>
C MakeCellOf(std::string_view text, int width, std::uint32_t sgr) {
  C cell;
  std::copy(text.begin(), text.end(), cell.bytes.begin());
  cell.len = static_cast<std::uint8_t>(text.size());
  cell.width = static_cast<std::uint8_t>(width);
  cell.sgr = sgr;
  return cell;
}

}  // namespace

// Parse() keeps the width it measured for the original character, so a substitute has to be as
// wide.
std::string_view Renderer::Drawable(char32_t cp, std::string_view bytes) const {
  if (glyphs_ == GlyphProfile::Unicode) return bytes;
  const std::string_view substitute = ConsoleGlyph(cp);
  return substitute.empty() ? bytes : substitute;
}

Renderer::Cell Renderer::MakeCell(std::string_view text, int width, std::uint32_t sgr) {
  return MakeCellOf<Cell>(text, width, sgr);
}

// Equal parameter strings get equal ids, so cells compare colours as numbers. Entry 0 stands for
// plain, and the first new state becomes 1.
std::uint32_t Renderer::Intern(const std::string& params) {
  if (params.empty()) return 0;
  const auto it = sgrIds_.find(params);
  if (it != sgrIds_.end()) return it->second;
  const auto id = static_cast<std::uint32_t>(sgrParams_.size());
  sgrIds_.emplace(params, id);
  sgrParams_.push_back(params);
  return id;
}

void Renderer::Parse(std::string_view frame, int width, int height, std::vector<Row>& rows) {
  // A frame taller than the terminal shows its last rows: where the keys, hints and
  // messages are.
  std::size_t pos = 0;
  // A newline at the very end counts as one more, empty line. With 30 lines on 24 rows the first 6
  // are skipped.
  const auto lineCount = static_cast<std::size_t>(std::count(frame.begin(), frame.end(), '\n')) + 1;
  for (std::size_t skip = lineCount > static_cast<std::size_t>(height) ? lineCount - height : 0; skip > 0; --skip) {
    pos = frame.find('\n', pos) + 1;
  }
  // Rows keep their buffers from frame to frame: no allocation once the screen is drawn.
  rows.resize(static_cast<std::size_t>(height));
  for (Row& row : rows) row.clear();
  for (std::size_t index = 0; index < rows.size() && pos <= frame.size(); ++index) {
    const std::size_t nl = std::min(frame.find('\n', pos), frame.size());
    const std::string_view line = frame.substr(pos, nl - pos);
    pos = nl + 1;
    Row& row = rows[index];
    // Colours do not carry over from one line to the next.
    SgrState state;
    std::uint32_t sgr = 0;
    // Plain blanks at the end are no cells to draw: read them only when they carry colour.
    const std::size_t lastVisible = line.find_last_not_of(' ');
    if (lastVisible == std::string_view::npos) continue;
    for (std::size_t i = 0, end = lastVisible + 1; i < line.size();) {
      if (i >= end && sgr == 0) break;
      if (line[i] == kEsc) {
        const std::size_t n = EscapeLength(line, i);
        state.Apply(line.substr(i, n));
        sgr = Intern(state.params());
        i += n;
        continue;
      }
      const Rune r = DecodeRune(line, i);
      const std::string_view bytes = line.substr(i, r.len);
      i += r.len;
      if (!r.valid) {
        row.push_back(MakeCell(Drawable(0xFFFD, "\xEF\xBF\xBD"), 1, sgr));  // for a byte that is no character
      } else if (const int w = RuneWidth(r.cp); w == 0) {
        // Combining marks join the character before them; controls are never written.
        if (!IsControl(r.cp) && !row.empty() && row.back().width > 0 && row.back().len + bytes.size() <= row.back().bytes.size()) {
          Cell& last = row.back();
          std::copy(bytes.begin(), bytes.end(), last.bytes.begin() + last.len);
          last.len = static_cast<std::uint8_t>(last.len + bytes.size());
        }
      } else if (static_cast<int>(row.size()) + w > width) {
        // A wide character that would cross the right edge is left out together with the rest of
        // its line.
        break;
      } else {
        row.push_back(MakeCell(r.cp < 0x80 ? bytes : Drawable(r.cp, bytes), w, sgr));
        // The empty right half keeps the index in the row equal to the screen column.
        if (w == 2) row.push_back(MakeCell("", 0, sgr));
      }
      if (static_cast<int>(row.size()) >= width) break;
    }
    while (!row.empty() && IsBlank(row.back())) row.pop_back();
  }
}

void Renderer::SetPen(std::uint32_t sgr, std::uint32_t& pen, std::string& out) const {
  if (sgr == pen) return;
  if (sgr == 0) {
    out += kReset;
  } else {
    // The parameters describe a whole state, not a change. Going from bold to "32" sends "0;32",
    // or the bold would stay.
    out += pen == 0 ? "\x1b[" : "\x1b[0;";
    out += sgrParams_[sgr];
    out += 'm';
  }
  pen = sgr;
}

void Renderer::EmitCells(const Row& before, const Row& after, std::size_t from, std::size_t to, std::uint32_t& pen,
                         std::string& out) const {
  const bool compact = glyphs_ == GlyphProfile::Console;
  for (std::size_t i = from; i <= to && i < after.size(); ++i) {
    const Cell& cell = after[i];
    // The wide character in the cell before has already covered this column.
    if (cell.width == 0) continue;
    if (compact && IsBlank(cell)) {
      // Plain blanks the screen already shows: step over them when that is shorter.
      std::size_t end = i;
      while (end <= to && end < after.size() && IsBlank(after[end]) && (end >= before.size() || IsBlank(before[end]))) {
        ++end;
      }
      const std::string step = "\x1b[" + std::to_string(end - i) + "C";
      // What drawing would cost, with the reset if a colour is set. With a plain pen, 4 blanks are
      // drawn, as the step takes 4 bytes too, and 5 are stepped over.
      const std::size_t drawn = (end - i) + (pen != 0 ? kReset.size() : 0);
      if (end > i && step.size() < drawn) {
        out += step;
        i = end - 1;
        continue;
      }
    }
    SetPen(cell.sgr, pen, out);
    out += cell.text();
  }
  if (!compact) SetPen(0, pen, out);
}

void Renderer::DiffRow(int row, const Row& before, const Row& after, std::uint32_t& pen, std::string& out) const {
  static const Cell kBlank;
  // Rows are stored without their plain blanks at the end, so a column past the end reads as one.
  auto at = [](const Row& r, std::size_t i) -> const Cell& { return i < r.size() ? r[i] : kBlank; };
  const std::size_t span = std::max(before.size(), after.size());
  std::size_t first = 0;
  while (first < span && at(before, first) == at(after, first)) ++first;
  if (first == span) return;
  // Never start inside a wide character, old or new.
  while (first > 0 && (at(after, first).width == 0 || at(before, first).width == 0)) --first;

  std::size_t cursor = first;
  out += MoveTo(row, first);
  if (first < after.size()) {
    std::size_t last = after.size() - 1;
    while (last > first && at(before, last) == at(after, last)) --last;
    EmitCells(before, after, first, last, pen, out);
    cursor = last + 1;
    // When one wide character replaces another at column 4, only its left cell differs, yet the
    // cursor ends at column 6.
    if (after[last].width == 2) ++cursor;
  }
  if (before.size() > after.size()) {
    // From "abcdef" to "xb" only column 0 is drawn. The cursor then stands at 1 and has to move to
    // 2 before the rest is erased.
    const std::size_t tail = std::max(after.size(), first);
    if (cursor != tail) out += MoveTo(row, tail);
    SetPen(0, pen, out);  // the erased cells take no colour
    out += "\x1b[K";
  }
}

std::string Renderer::Render(std::string_view frame, int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  // Cells in rows_ hold ids of the old table, so clearing it also calls for a full redraw.
  if (sgrParams_.size() > kMaxStates) {
    sgrIds_.clear();
    sgrParams_.assign(1, "");
    valid_ = false;
  }
  std::string out;
  out.reserve(256);
  if (!valid_ || width != width_ || height != height_) {
    out = "\x1b[H\x1b[2J";
    for (Row& row : rows_) row.clear();  // the screen is empty; the buffers stay
    width_ = width;
    height_ = height;
    valid_ = true;
  }
  Parse(frame, width, height, next_);
  rows_.resize(static_cast<std::size_t>(height));
  std::uint32_t pen = 0;
  for (int r = 0; r < height; ++r) {
    DiffRow(r, rows_[static_cast<std::size_t>(r)], next_[static_cast<std::size_t>(r)], pen, out);
  }
  SetPen(0, pen, out);
  std::swap(rows_, next_);
  return out;
}

}  // namespace korvane::tui
