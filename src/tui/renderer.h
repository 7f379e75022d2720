#pragma once
// Turns whole frames into terminal output. The frame is a string of lines with SGR
// colour sequences; the renderer keeps the cells it last drew and writes only the
// cells that changed, each run from its first to its last changed cell, so a spinner
// tick costs a few dozen bytes. Under the console profile, which may sit at the end of
// a 9600-baud line, blanks the screen already shows are stepped over and a colour stays
// set from one run to the next, so a whole frame costs some 40 % less. Lines are cut at
// the terminal's width and a frame taller than the terminal shows its last rows, so the
// terminal never wraps or scrolls. Pure: bytes in, bytes out.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/glyphs.h"

namespace korvane::tui {

class Renderer {
 public:
  // The bytes that bring the screen from the last frame to `frame`.
  std::string Render(std::string_view frame, int width, int height);
  // The next Render clears and redraws the whole screen.
  void Invalidate() { valid_ = false; }
  // Under Console every cell holds what the console font can draw, and the bytes are
  // those of a slow line.
  void SetGlyphProfile(GlyphProfile profile) {
    glyphs_ = profile;
    valid_ = false;
  }

 private:
  // One screen cell, kept small and free of allocations: frames are parsed whole.
  struct Cell {
    std::array<char, 14> bytes{' '};  // the character and any combining marks that fit
    std::uint8_t len = 1;
    std::uint8_t width = 1;  // 0 = right half of a wide character
    std::uint32_t sgr = 0;   // interned SGR state; 0 = plain
    bool operator==(const Cell& o) const {
      return len == o.len && width == o.width && sgr == o.sgr && std::equal(bytes.begin(), bytes.begin() + len, o.bytes.begin());
    }
    std::string_view text() const { return std::string_view(bytes.data(), len); }
  };
  using Row = std::vector<Cell>;

  std::string_view Drawable(char32_t cp, std::string_view bytes) const;
  static Cell MakeCell(std::string_view text, int width, std::uint32_t sgr);
  void Parse(std::string_view frame, int width, int height, std::vector<Row>& rows);
  std::uint32_t Intern(const std::string& params);
  // `pen` is the SGR state the terminal holds: 0 after every run, except under the
  // console profile, where it carries over to the next run and Render resets it last.
  void DiffRow(int row, const Row& before, const Row& after, std::uint32_t& pen, std::string& out) const;
  void EmitCells(const Row& before, const Row& after, std::size_t from, std::size_t to, std::uint32_t& pen,
                 std::string& out) const;
  void SetPen(std::uint32_t sgr, std::uint32_t& pen, std::string& out) const;

  std::vector<Row> rows_;  // what the terminal shows
  std::vector<Row> next_;  // the frame being compared
  int width_ = 0;
  int height_ = 0;
  bool valid_ = false;
  GlyphProfile glyphs_ = GlyphProfile::Unicode;
  std::unordered_map<std::string, std::uint32_t> sgrIds_;
  std::vector<std::string> sgrParams_{""};
};

}  // namespace korvane::tui
