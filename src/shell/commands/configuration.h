#pragma once
// The appliance's configuration as `show configuration` shows it, file by file with every
// secret masked (core/config_mask.h): read from the running system or from a backup
// archive, rendered for the terminal or as plain text, and compared file by file.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace korvane::commands {

// One file as it was found.
struct ConfigFile {
  enum class State { kMissing, kUnreadable, kPresent };
  State state = State::kMissing;
  std::string content;  // raw; only while present
  std::string reason;   // why it could not be read
};

// A configuration's files by absolute path.
struct ConfigSnapshot {
  std::map<std::string, ConfigFile, std::less<>> files;
  // Directories whose files could not be listed, with the reason.
  std::map<std::string, std::string, std::less<>> unlisted;
  bool fromArchive = false;
  std::string archive;  // the archive as its header names it
};

// The running system's configuration, with `alsoRead` read as well (an archive's files).
ConfigSnapshot runningConfiguration(const std::vector<std::string>& alsoRead = {});

// A backup archive's configuration, found as `execute restore config` finds it and read
// through the restore's judge; nothing is written.
Result<ConfigSnapshot> archiveConfiguration(const std::string& word);

// One line of a section: file text, a dim note, or a label with its value (a mode, a presence).
struct ViewLine {
  enum class Kind { kText, kNote, kRow };
  Kind kind = Kind::kText;
  std::string text;
  std::string label;  // kRow only
};

// One file of the view under its path.
struct ViewSection {
  std::string path;
  std::vector<ViewLine> lines;
  bool held = true;  // false: an archive view's file that the archive does not hold
};

// The sections of the view in their order, every secret masked.
std::vector<ViewSection> configurationView(const ConfigSnapshot& snapshot);

// What the running system holds that no backup does, so that a restore never changes it.
std::vector<std::string> filesNeverRestored();

// A section's lines as plain text, one line feed after each; what the diff compares.
std::string sectionText(const ViewSection& section);
// The whole view for the terminal (headers, colours, terminal-safe text), or plain.
std::string formatView(const std::vector<ViewSection>& sections, bool coloured);

// Every secret the snapshot holds (masked values, the bcrypt hash), for scrubbing other text.
std::vector<std::string> snapshotSecrets(const ConfigSnapshot& snapshot);

// What a restore of the archive would change, file by file: unified diffs by `diff`
// from the running system (old) to the archive (new), coloured when `coloured`.
Result<std::string> configurationDiff(const ConfigSnapshot& running, const ConfigSnapshot& archive, bool coloured);

// The colours of one line of a unified diff: headers bold, hunks cyan, removed red, added green.
std::string colourDiffLine(std::string_view line);

// The text without our colour sequences (outside text reaches it only terminal-safe).
std::string stripColours(std::string_view text);

// Interface modes of a netplan file: "eth0" → "DHCP", "statisch (10.0.0.2/24)", ...
std::vector<std::pair<std::string, std::string>> netplanModes(std::string_view yaml);

}  // namespace korvane::commands
