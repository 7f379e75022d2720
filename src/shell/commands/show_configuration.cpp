// `show configuration`: the running configuration, a backup's, or what restoring one would
// change; every secret masked.

#include "core/text.h"
#include "shell/commands/common.h"
#include "shell/commands/configuration.h"
#include "shell/commands/show.h"

namespace korvane::commands {
namespace {

// Printed above all three views, the running configuration, a backup and the diff, so the wording
// has to fit each of them.
constexpr std::string_view kMaskedNote = "Geheimnisse sind maskiert (********), der Passwort-Hash wird nie angezeigt.";

// Lists the archive's paths in its own order, without the file contents. showDiff hands the list
// to runningConfiguration, so the running side is asked for by the same paths the backup holds.
std::vector<std::string> archivePaths(const ConfigSnapshot& archive) {
  std::vector<std::string> paths;
  for (const auto& [path, file] : archive.files) paths.push_back(path);
  return paths;
}

Status showRunning() {
  Header("Konfiguration (laufendes System)");
  PrintColouredLine(Hint_, kMaskedNote);
  Print(formatView(configurationView(runningConfiguration()), true));
  return std::nullopt;
}

Status showArchive(const std::string& word) {
  const auto archive = archiveConfiguration(word);
  // Returning before Header means a failed lookup shows its error without a heading above it.
  if (!archive.ok()) return archive.error;
  Header("Konfiguration im Backup");
  Print("  Backup: " + Value_(PrintableField(archive.value.archive)) + "\n");
  PrintColouredLine(Hint_, kMaskedNote);
  PrintColouredLine(Hint_, "Nicht im Backup: " + Join(filesNeverRestored(), ", "));
  Print(formatView(configurationView(archive.value), true));
  return std::nullopt;
}

Status showDiff(const std::string& word) {
  const auto archive = archiveConfiguration(word);
  if (!archive.ok()) return archive.error;
  const ConfigSnapshot running = runningConfiguration(archivePaths(archive.value));
  const auto diff = configurationDiff(running, archive.value, OutputOnTerminal());
  // The diff is complete before anything is printed, so a failure here leaves no heading over an
  // empty view.
  if (!diff.ok()) return diff.error;
  Header("Konfiguration: laufendes System → Backup");
  Print("  Backup: " + Value_(PrintableField(archive.value.archive)) + "\n");
  PrintColouredLine(Hint_, kMaskedNote);
  Print(diff.value);
  return std::nullopt;
}

}  // namespace

// `diff` is tested before the backup word, so `diff` alone is a word error and is not looked up as
// a backup. {"diff", "x"} goes to showDiff("x"), {"x"} to showArchive("x"), and {"x", "y"} gives
// WrongWords().
Status ShowConfiguration(const Args& args) {
  if (args.empty()) return showRunning();
  if (args[0] == "diff") {
    if (args.size() != 2) return WrongWords();
    return showDiff(args[1]);
  }
  if (args.size() != 1) return WrongWords();
  return showArchive(args[0]);
}

}  // namespace korvane::commands
