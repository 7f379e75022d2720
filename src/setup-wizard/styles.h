#pragma once
// The wizard's look: the style palette and the render helpers every screen uses.

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tui/spinner.h"
#include "tui/style.h"

namespace korvane::setup {

extern const tui::Style titleStyle;
extern const tui::Style subtitleStyle;
extern const tui::Style labelStyle;
extern const tui::Style dimStyle;
extern const tui::Style errorStyle;
extern const tui::Style successStyle;
extern const tui::Style warningStyle;
extern const tui::Style selectedStyle;
extern const tui::Style textStyle;
extern const tui::Style hintStyle;
extern const tui::Style boxStyle;
extern const tui::Style separatorStyle;

// The activity indicator of the test and applying screens.
tui::Spinner newSpinner();

// The two-line header of a numbered screen: title, step counter, rule.
std::string renderHeader(int step, int total, int width);
// "\n" and the hints joined by a dim "│".
std::string renderHints(std::initializer_list<std::string_view> hints);
// One radio option line.
std::string renderRadio(std::string_view label, bool selected);
// The box width for a terminal width: width - 4, at least 50, at most 72.
int boxWidth(int width);

// The screen frame: rows stacked at `align` (tui::kLeft or tui::kCenter) inside
// boxStyle at boxWidth of the terminal width. A line wider than the box's text area
// first gives up blanks from its widest gap and a rule is shortened to the area, so
// the header and its rule end at the text area's edge; what is still too wide wraps.
std::string frameScreen(const std::vector<std::string>& rows, double align, int width);

// What a screen row is to the compact form, which a screen taller than the window
// takes: blank lines, Spacer rows and the box's padding go first, then the logo, then
// the explanatory lines, then the confirming log lines; a list is windowed around its
// selection in the rows that are left. Everything else always stays.
enum class RowRole {
  Body,         // header, title, fields, errors, headlines: always shown
  Spacer,       // a rule between parts
  Logo,         // the welcome screen's art
  Explanatory,  // subtitles, examples, notes
  Log,          // the done screen's log; gives way to its summary in `alt`
  Hints,        // the key hints; `alt` is their one-row form
  List,         // the items of `list`
};

// A list of one-line items: only the items on the screen are built.
struct ListRows {
  int count = 0;
  int selected = 0;                      // inside [0, count)
  std::function<std::string(int)> item;  // the styled line of an item
};

// One row of a screen: text that may span lines, and its role. A plain string is a
// Body row, a ListRows a List row.
struct Row {
  Row(std::string body) : text(std::move(body)) {}
  Row(const char* body) : text(body) {}
  Row(RowRole r, std::string t, std::string a = {}) : role(r), text(std::move(t)), alt(std::move(a)) {}
  Row(ListRows l) : role(RowRole::List), list(std::move(l)) {}

  RowRole role = RowRole::Body;
  std::string text;
  std::string alt;  // what the compact form shows instead, for Log and Hints
  ListRows list;
};

// The key hints: renderHints, and in the compact form, where that wraps, one row with
// narrower separators.
Row hintsRow(std::initializer_list<std::string_view> hints);

// The frame of a screen in a window of width x height cells: frameScreen of the rows
// where it fits whole, otherwise the compact form.
std::string frameScreen(const std::vector<Row>& rows, double align, int width, int height);

// A waiting screen, centred: title, the spinner before what is running, a dim note.
std::string busyScreen(std::string_view title, const tui::Spinner& spinner, std::string_view running,
                       std::string_view note, int width);

}  // namespace korvane::setup
