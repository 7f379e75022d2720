/*
 * Turns an apply run into journal entries: one with the configuration before the first step, one
 * for each result line a step returns, and one with the outcome. Helpers build the entries and the
 * record functions send them; applyConfig calls these in that order. No state is kept between
 * calls, and the record functions return nothing, so the run never depends on the journal's
 * answer.
 */
#include "setup-wizard/apply_journal.h"

#include "core/journal.h"
#include "core/text.h"

namespace korvane::setup {
namespace {

// A value outside the enumeration also reads as standalone; isCluster is false for it too, so
// neither VIP nor peer is logged.
std::string_view haModeWord(HAMode mode) {
  switch (mode) {
    case HAMode::Master: return "master";
    case HAMode::Backup: return "backup";
    case HAMode::Standalone: break;
  }
  return "standalone";
}

std::string dnsList(const Config& cfg) { return cfg.DNS2.empty() ? cfg.DNS1 : cfg.DNS1 + ", " + cfg.DNS2; }

// "Hostname fw1, Interface eth0, statisch 192.0.2.10/24 …, HA master, VIP …, Peer …".
std::string configText(const Config& cfg) {
  std::string text = "Hostname " + cfg.Hostname + ", Interface " + cfg.Interface;
  if (cfg.DHCP) {
    text += ", DHCP";
  } else {
    text += ", statisch " + cfg.IPAddress + ", Gateway " + cfg.Gateway + ", DNS " + dnsList(cfg);
  }
  text += ", HA " + std::string(haModeWord(cfg.HAMode));
  if (isCluster(cfg.HAMode)) text += ", VIP " + cfg.VIP + ", Peer " + cfg.PeerIP;
  return text;
}

// Makes the same choices as configText, so the two must change together. With DHCP the address
// field holds the word "dhcp", and the gateway and DNS fields are absent rather than empty.
std::vector<journal::Field> configFields(const Config& cfg) {
  std::vector<journal::Field> fields = {
      {"KORVANE_HOSTNAME", cfg.Hostname},
      {"KORVANE_INTERFACE", cfg.Interface},
      {"KORVANE_ADDRESS", cfg.DHCP ? "dhcp" : cfg.IPAddress},
  };
  if (!cfg.DHCP) {
    fields.push_back({"KORVANE_GATEWAY", cfg.Gateway});
    fields.push_back({"KORVANE_DNS", dnsList(cfg)});
  }
  fields.push_back({"KORVANE_HA_MODE", std::string(haModeWord(cfg.HAMode))});
  if (isCluster(cfg.HAMode)) {
    fields.push_back({"KORVANE_VIP", cfg.VIP});
    fields.push_back({"KORVANE_PEER", cfg.PeerIP});
  }
  return fields;
}

journal::Entry applyStartEntry(const Config& cfg) {
  journal::Entry entry{.identifier = kApplyJournalIdentifier, .event = "setup-apply"};
  entry.message = journal::WithCaller("Setup wird angewendet: " + configText(cfg));
  entry.fields = configFields(cfg);
  return entry;
}

// A result line starts with its mark after the indent: ✓ done, ⚠ warning, → hint.
journal::Entry applyStepEntry(const std::string& line) {
  journal::Entry entry{.identifier = kApplyJournalIdentifier, .event = "setup-step"};
  // Result lines come indented, so the mark is first only after trimming. A "→" hint matches
  // neither branch and keeps the default priority with no result field.
  const std::string text = TrimSpace(line);
  entry.message = "Setup: " + text;
  if (text.starts_with("⚠")) {
    entry.priority = journal::Priority::Warning;
    entry.fields.push_back({"KORVANE_RESULT", "failed"});
  } else if (text.starts_with("✓")) {
    entry.fields.push_back({"KORVANE_RESULT", "ok"});
  }
  return entry;
}

journal::Entry applyEndEntry(const ApplyResult& result) {
  journal::Entry entry{.identifier = kApplyJournalIdentifier, .event = "setup-apply"};
  if (result.err) {
    journal::SetResult(entry, journal::Result::Failed, result.err);
    entry.message = journal::WithCaller("Setup fehlgeschlagen – " + journal::OneLine(result.err->message));
  } else {
    journal::SetResult(entry, journal::Result::Ok);
    entry.message = journal::WithCaller("Setup abgeschlossen");
  }
  return entry;
}

}  // namespace

void recordApplyStart(const Config& cfg) { journal::Send(applyStartEntry(cfg)); }

// A step that stops the run returns no lines, so its failure shows up only in the end entry.
void recordApplySteps(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) journal::Send(applyStepEntry(line));
}

void recordApplyEnd(const ApplyResult& result) { journal::Send(applyEndEntry(result)); }

}  // namespace korvane::setup
