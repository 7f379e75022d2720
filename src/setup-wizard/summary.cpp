// The last three screens: the summary to confirm, the waiting screen while the apply
// engine runs in the background, and the result.

#include "core/outside.h"
#include "core/text.h"
#include "setup-wizard/apply.h"
#include "setup-wizard/apply_journal.h"
#include "setup-wizard/styles.h"
#include "setup-wizard/wizard.h"

namespace korvane::setup {
namespace {

// "  %-22s" of the label and its colon in labelStyle, then the value in its style.
std::string summaryRow(std::string_view label, std::string_view value, const tui::Style& valueStyle = textStyle) {
  std::string head = "  " + std::string(label) + ":";
  // The head is at least 24 bytes, so the values start in one column: "  HA-Modus:" is 11 bytes
  // and gets 13 blanks. A head of 24 bytes or more gets none and would touch its value.
  if (head.size() < 24) head.append(24 - head.size(), ' ');
  return labelStyle.Render(head) + valueStyle.Render(value);
}

// The log with each confirmed step (its announcement and its "✓" line) left out and
// one dim line counting them in their place; warnings and a failed step stay.
std::string confirmedLogSummary(const std::vector<std::string>& log) {
  std::vector<std::string> kept;
  int confirmed = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const bool confirms = log[i].starts_with("  ✓");
    // A step's announcement is an unindented line with its "✓" line directly after it. Of "A", "
    // ✓ a", "B", "  x b" the first two are counted as one step and the last two stay. The bound
    // check keeps an unindented last line, which has nothing after it to confirm it.
    const bool announces = !log[i].starts_with(" ") && i + 1 < log.size() && log[i + 1].starts_with("  ✓");
    if (confirms) ++confirmed;
    if (!confirms && !announces) kept.push_back(dimStyle.Render("  " + PrintableField(log[i])));
  }
  // Added even when the count is 0, so the summary that takes the log's place in the compact form
  // is never empty.
  kept.push_back(dimStyle.Render("  " + std::to_string(confirmed) + " Schritte bestätigt: journalctl SYSLOG_IDENTIFIER=" +
                                 std::string(kApplyJournalIdentifier)));
  return Join(kept, "\n");
}

std::string haText(const Config& cfg) {
  // Any mode other than Master and Backup reads as standalone, so a new cluster mode needs its own
  // line here.
  if (cfg.HAMode == HAMode::Master) return "Cluster Master  (VIP: " + cfg.VIP + ")";
  if (cfg.HAMode == HAMode::Backup) return "Cluster Backup  (VIP: " + cfg.VIP + ")";
  return "Standalone";
}

}  // namespace

std::string wizard::viewConfirm() const {
  const Config cfg = buildConfig(*this);
  // Two columns narrower than the box's text area, which is the box width less 6: a box of 72 has
  // an area of 66 and a rule of 64, so the rule never wraps.
  const std::string rule = dimStyle.Render(Repeat("─", boxWidth(width) - 8));
  const std::string iface = PrintableField(cfg.Interface);  // the system's name, whatever it holds
  const std::string net =
      cfg.DHCP ? iface + "  (DHCP)" : iface + "  " + cfg.IPAddress + "  GW: " + cfg.Gateway;
  using enum RowRole;
  std::vector<Row> rows = {
      renderHeader(5, 5, width),
      "",
      titleStyle.Render("Zusammenfassung"),
      {Explanatory, subtitleStyle.Render("Bitte prüfen Sie die Einstellungen vor dem Anwenden")},
      "",
      {Spacer, rule},
      summaryRow("Hostname", cfg.Hostname),
      summaryRow("Netzwerk", net),
      summaryRow("DNS", cfg.DNS1 + "  " + cfg.DNS2),
      summaryRow("Admin-Passwort", Repeat("•", static_cast<int>(cfg.AdminPassword.size()))),
      summaryRow("HA-Modus", haText(cfg)),
  };
  // The optional rows go in before the closing block is appended, which keeps them between the two
  // rules.
  if (isCluster(cfg.HAMode)) rows.emplace_back(summaryRow("Peer-IP", cfg.PeerIP));
  if (const std::string failed = netTest.failedText(); !failed.empty()) {
    rows.emplace_back(summaryRow("Verbindungstest", failed, warningStyle));
  }
  rows.insert(rows.end(), {
      {Spacer, rule},
      "",
      warningStyle.Render("  Diese Aktion konfiguriert das Betriebssystem."),
      {Explanatory, textStyle.Render("  Zum Fortfahren: Enter oder Y")},
      {Explanatory, textStyle.Render("  Zum Zurückgehen: Esc oder N")},
      hintsRow({"Enter/Y: Anwenden", "Esc/N: Zurück"}),
  });
  return frameScreen(rows, tui::kLeft, width, height);
}

tui::Cmd wizard::updateConfirm(const tui::KeyMsg& key) {
  const std::string& k = key.name;
  if (k == "n" || k == "N" || k == "esc" || k == "left") {
    step = stepHA;
    return {};
  }
  // Only an explicit confirmation starts the engine; other keys leave the summary as it is.
  if (k != "y" && k != "Y" && k != "enter") return {};
  step = stepApplying;
  Config cfg = buildConfig(*this);
  // The work owns its configuration and does not capture the wizard, so it reads no screen state
  // while it runs. Its outcome comes back as a message. The tick beside it sets the spinner going
  // for the waiting screen.
  return tui::Cmd::Batch({spinner.Tick(), tui::Cmd::Work([run = runApply, cfg = std::move(cfg)] {
                            return tui::MakeMsg(applyResultMsg(run(cfg)));
                          })});
}

std::string wizard::viewApplying() const {
  return busyScreen("Setup wird durchgeführt...", spinner, "Konfiguration, Passwort, Docker-Start — bitte warten...",
                    "Dies kann einige Minuten dauern.", width);
}

std::string wizard::viewDone() const {
  const int w = boxWidth(width);
  const bool failed = !apply.err.empty();
  const std::string title = failed ? errorStyle.Render("✗ Fehler beim Anwenden der Konfiguration")
                                   : successStyle.Render("✓ Konfiguration erfolgreich angewendet!");
  // The error and the log carry the output of child programs.
  std::string detail;
  // Split before PrintableField is applied, and each line is styled by itself. On success the loop
  // has nothing to do and the detail row is blank.
  for (const std::string& line : failed ? Split(TrimSpace(apply.err), '\n') : std::vector<std::string>{}) {
    if (!detail.empty()) detail += "\n";
    detail += errorStyle.Render("  " + PrintableField(line));  // a child's lines stay lines
  }
  std::string log;
  for (std::size_t i = 0; i < apply.log.size(); ++i) {
    if (i > 0) log += "\n";
    log += dimStyle.Render("  " + PrintableField(apply.log[i]));
  }
  std::string next;
  if (!failed) {
    const Config cfg = buildConfig(*this);
    std::string gui = "<IP-Adresse>";
    if (!cfg.DHCP && !cfg.IPAddress.empty()) gui = cfg.IPAddress.substr(0, cfg.IPAddress.find('/'));
    // Under DHCP the address is known only from the engine's result; if it reported none, the
    // placeholder stays in the link.
    if (cfg.DHCP && !apply.address.empty()) gui = apply.address;
    const std::vector<std::string> lines = {
        "",
        textStyle.Render(Repeat("─", w - 8)),
        "",
        titleStyle.Render("Nächste Schritte:"),
        textStyle.Render("  1. Gib 'korvane' ein um die Korvane Shell zu starten"),
        textStyle.Render("  2. Öffne die GUI: https://" + gui + ":" + std::to_string(outside::kGuiPort)),
        textStyle.Render("  3. Login: admin / <dein-passwort>"),
        textStyle.Render("  4. Domain und Backend konfigurieren"),
    };
    // One Body row: the compact form may drop its blank lines, but the rule and the steps stay.
    next = tui::JoinVertical(tui::kLeft, lines);
  }
  std::vector<Row> rows = {
      "",
      tui::Place(w - 8, 1, tui::kCenter, tui::kTop, title),
      detail,
      "",
      {RowRole::Log, log, confirmedLogSummary(apply.log)},
      next,
      "",
      hintsRow({"Enter: Beenden"}),
  };
  // The operator went on without internet: the done screen repeats what the summary said.
  if (const std::string offline = netTest.failedText(); !offline.empty()) {
    // Position 3 is the blank row after the detail, so the warning lands directly below the error
    // text. Rows added or removed ahead of it shift this index.
    rows.insert(rows.begin() + 3, warningStyle.Render("  ⚠ Verbindungstest " + offline));
  }
  return frameScreen(rows, tui::kLeft, width, height);
}

}  // namespace korvane::setup
