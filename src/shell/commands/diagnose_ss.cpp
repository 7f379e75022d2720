// Reading `ss` listings into the rows of the connection tables, and laying them out.

#include "core/text.h"
#include "shell/commands/common.h"
#include "shell/commands/diagnose_internal.h"

namespace korvane::commands::diagnose {
namespace {

// The filter is a plain, case-sensitive substring of the whole line, so it can also match columns
// the table does not show.
bool passes(std::string_view line, std::string_view filter) {
  return filter.empty() || line.find(filter) != std::string_view::npos;
}

}  // namespace

// Blanks are skipped before the end is tested, so trailing white space never counts as a field.
// For "a b  c d" and index 2 the result is "c d", inner blanks kept.
std::string fieldsFrom(std::string_view line, std::size_t index) {
  std::size_t pos = 0;
  for (std::size_t field = 0;; ++field) {
    while (pos < line.size() && IsSpaceASCII(line[pos])) ++pos;
    if (pos == line.size()) return "";
    if (field == index) return TrimSpace(line.substr(pos));
    while (pos < line.size() && !IsSpaceASCII(line[pos])) ++pos;
  }
}

// A process name may hold blanks, so the process is the rest of the line, not one field.
std::optional<ListeningRow> parseListeningLine(std::string_view line) {
  const std::vector<std::string> fields = Fields(line);
  if (fields.size() < 4) return std::nullopt;
  // Local is field 3 and the process starts at field 5; the peer, field 4, is dropped. A line
  // without a process gives an empty string there.
  return ListeningRow{fields[0], fields[3], fieldsFrom(line, 5)};
}

std::optional<EstablishedRow> parseEstablishedLine(std::string_view line) {
  const std::vector<std::string> fields = Fields(line);
  if (fields.size() < 4) return std::nullopt;
  // With a state filter ss prints no State column, so each index is one lower than in the
  // listening table: local 2, peer 3, process 4.
  return EstablishedRow{fields[2], fields[3], fieldsFrom(line, 4)};
}

std::string renderListeningTable(std::string_view listing, std::string_view filter) {
  const auto row = [](std::string_view proto, std::string_view local, std::string_view state,
                      std::string_view process) {
    return TableRow({{proto, 8}, {local, 25}, {state, 25}, {process}});
  };
  std::string out = ColouredLine(Bold_, "Lauschende Ports:");
  out += row(Hint_("PROTO"), Hint_("LOCAL"), Hint_("STATE"), Hint_("PROZESS"));
  out += RuleLine(70);
  for (const std::string& line : Split(Printable(listing), '\n')) {
    // Blank lines include the empty piece after the listing's last newline.
    if (TrimSpaceView(line).empty() || !passes(line, filter)) continue;
    const std::optional<ListeningRow> r = parseListeningLine(line);
    if (!r) continue;
    const std::string state = r->state == "LISTEN" ? Ok_(r->state) : r->state;
    out += row("TCP", Value_(r->local), state, Hint_(r->process));
  }
  return out + "\n";
}

std::string renderEstablishedTable(std::string_view listing, std::string_view filter) {
  const auto row = [](std::string_view local, std::string_view peer, std::string_view process) {
    return TableRow({{local, 25}, {peer, 25}, {process}});
  };
  std::string out = ColouredLine(Bold_, "Aktive Verbindungen (TCP ESTABLISHED):");
  out += row(Hint_("LOCAL"), Hint_("PEER"), Hint_("PROZESS"));
  out += RuleLine(60);
  // This tests the unfiltered listing: a failed ss run, which arrives as empty text, shows the
  // notice too, while a filter that matches nothing leaves just the headings.
  if (TrimSpaceView(listing).empty()) out += ColouredLine(Hint_, "(keine aktiven Verbindungen)");
  for (const std::string& line : Split(Printable(listing), '\n')) {
    if (TrimSpaceView(line).empty() || !passes(line, filter)) continue;
    const std::optional<EstablishedRow> r = parseEstablishedLine(line);
    if (!r) continue;
    out += row(r->local, Value_(r->peer), Hint_(r->process));
  }
  return out + "\n";
}

}  // namespace korvane::commands::diagnose
