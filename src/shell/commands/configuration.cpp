/*
 * Builds the view of the appliance's configuration and the diff between two such states. Either
 * the running system or a backup archive is read into a ConfigSnapshot, a map from absolute path
 * to state and raw content, and everything after that works from snapshots alone.
 * configurationView turns a snapshot into sections in a fixed order, and each file's content goes
 * through MaskSecrets or is left out before it becomes a line. formatView renders those sections,
 * while configurationDiff flattens them to plain text and hands both sides to the `diff` program.
 * The raw content stays in the snapshot, so code that takes text from there instead of from the
 * sections bypasses the masking.
 */
#include "shell/commands/configuration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>

#include "core/config_mask.h"
#include "core/fd.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/private_dir.h"
#include "core/process.h"
#include "core/text.h"
#include "shell/commands/common.h"
#include "shell/commands/execute_backup.h"

namespace korvane::commands {
namespace {

using Kind = ViewLine::Kind;

// Of the hosts file only the lines starting with this are shown; the note for an absent line names
// it too.
constexpr std::string_view kHostsLinePrefix = "127.0.1.1";
// chrony's lines that say where the time comes from.
constexpr std::string_view kTimeSourceKeys[] = {"server", "pool", "peer", "refclock", "sourcedir"};
// The directories a backup packs whole; the view lists every file in them.
constexpr std::string_view kListedDirs[] = {paths::kNetplanDir, paths::kKeepalivedDir.path, paths::kEtcDir.path};

std::string inDir(std::string_view dir, std::string_view name) { return std::string(dir) + "/" + std::string(name); }

// True at any depth, not just for direct children. The test for the slash keeps siblings out:
// "/a/bc" is not below "/a/b", and neither is "/a/b" itself. `dir` has to come without a trailing
// slash.
bool below(std::string_view path, std::string_view dir) {
  return path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/';
}

// ---- reading the running system ------------------------------------------------------

ConfigFile unreadable(std::string reason) {
  return {ConfigFile::State::kUnreadable, "", std::move(reason)};
}

// A file's content, never through a link and never more than a backup would take.
ConfigFile readConfigFile(const std::string& path) {
  // O_NOFOLLOW makes a link as the last path component fail with ELOOP, which gets its own reason
  // below. O_NONBLOCK keeps the open from waiting on a FIFO that has no writer. Type and size are
  // then taken from the open descriptor, so what is checked is the same file that is read.
  const Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.open()) {
    // The default ConfigFile is kMissing: an absent file, or one whose parent is no directory, is
    // an ordinary result and carries no reason.
    if (errno == ENOENT || errno == ENOTDIR) return {};
    if (errno == ELOOP) return unreadable("symbolische Verknüpfung");
    return unreadable(std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return unreadable(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return unreadable("keine Datei");
  if (st.st_size > kMaxMemberBytes) return unreadable("größer als 16 MiB");
  ConfigFile file{ConfigFile::State::kPresent, "", ""};
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unreadable(std::strerror(errno));
    if (n == 0) break;
    file.content.append(buf, static_cast<std::size_t>(n));
    // The size from fstat holds only for that moment. A file that grows during the read would pass
    // the check above, so the limit is applied again to what has really arrived.
    if (file.content.size() > static_cast<std::size_t>(kMaxMemberBytes)) return unreadable("größer als 16 MiB");
  }
  return file;
}

// The time zone's name: the target of /etc/localtime below the zone database, else /etc/timezone.
ConfigFile readTimezone() {
  char target[4096];
  // readlink writes no terminating zero, so the string below is built from the returned length. If
  // /etc/localtime is absent or not a link, n is -1 and the name comes from the time zone file
  // instead.
  const ssize_t n = ::readlink(std::string(paths::kLocaltime).c_str(), target, sizeof target - 1);
  if (n > 0) {
    std::string zone(target, static_cast<std::size_t>(n));
    // Searched anywhere in the target rather than at its start, so a relative link such as
    // "../usr/share/zoneinfo/..." works like an absolute one. A target outside the database is
    // shown whole.
    if (const std::size_t at = zone.find(paths::kZoneinfoDir); at != std::string::npos) {
      zone = zone.substr(at + paths::kZoneinfoDir.size());
    }
    // Stored as if it were a file's content, final line feed included, so the later steps need no
    // special case for the time zone.
    return {ConfigFile::State::kPresent, zone + "\n", ""};
  }
  ConfigFile named = readConfigFile(std::string(paths::kTimezoneFile));
  // No link and no name file, yet a time zone is in force: saying "missing" would mislead, so a
  // text in its place is stored as present content.
  if (named.state == ConfigFile::State::kMissing && FileExists(paths::kLocaltime)) {
    return {ConfigFile::State::kPresent, "(keine Verknüpfung in die Zonendatenbank)\n", ""};
  }
  return named;
}

// The regular files of a directory, by name; a reason when it cannot be listed.
Result<std::vector<std::string>> filesIn(std::string_view dir) {
  Result<std::vector<std::string>> r;
  const Fd fd(::open(std::string(dir).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.open()) {
    // A directory that does not exist gives an empty list without an error; other failures to open
    // it become the reason shown in the view.
    if (errno != ENOENT) r.error = MakeError(std::strerror(errno));
    return r;
  }
  const auto names = ListDirectoryAt(fd.get());
  if (!names) {
    r.error = MakeError(std::strerror(errno));
    return r;
  }
  for (const auto& name : *names) {
    struct stat st {};
    // Everything but directories passes, links and special files included. readConfigFile then
    // refuses those with a reason, so they appear in the view as unreadable instead of vanishing.
    if (::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
      r.value.push_back(name);
    }
  }
  return r;
}

// ---- the sections -------------------------------------------------------------------

// The fixed files of the view, in its order; the listed directories' files join in place.
struct Entry {
  std::string_view path;
  bool runningOnly = false;  // no backup holds it
};
// The order here is the order of the sections. A fixed file that lies in a listed directory keeps
// its own place, because configurationView leaves it out when it walks the directory (see
// isFixed).
constexpr Entry kEntries[] = {
    {paths::kHostname.path, true},
    {paths::kHosts.path, true},
    {paths::kLocaltime, true},
    {paths::kChronyConf, true},
    {paths::kNetplanDir},
    {paths::kKeepalivedConf.path},
    {paths::kKeepalivedDir.path},
    {paths::kRoleFile.path},
    {paths::kSetupFlag.path},
    {paths::kInitialAdminPassword.path},
    {paths::kOsVersion},
    {paths::kEtcDir.path},
    {paths::kAppVersion},
    {paths::kAppEnv},
};

bool isListedDir(std::string_view path) {
  return std::find(std::begin(kListedDirs), std::end(kListedDirs), path) != std::end(kListedDirs);
}

ViewLine text(std::string line) { return {Kind::kText, std::move(line), ""}; }
ViewLine note(std::string line) { return {Kind::kNote, std::move(line), ""}; }
// ViewLine holds the text before the label, so the two arguments change places here.
ViewLine row(std::string label, std::string value) { return {Kind::kRow, std::move(value), std::move(label)}; }

// The line feed at the end closes the last line and opens no new one: "a\nb\n" gives two lines,
// not three. Just one empty piece is dropped, so blank lines at the end of a file still show.
std::vector<std::string> contentLines(std::string_view content) {
  std::vector<std::string> lines = Split(content, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Compares the whole first word, so a commented line such as "# server x" does not count, while an
// indented "server x" does.
bool isTimeSource(std::string_view line) {
  const auto fields = Fields(line);
  if (fields.empty()) return false;
  return std::find(std::begin(kTimeSourceKeys), std::end(kTimeSourceKeys), fields[0]) != std::end(kTimeSourceKeys);
}

// What a present file's section shows, its secrets masked.
std::vector<ViewLine> presentLines(std::string_view path, std::string_view content) {
  std::vector<ViewLine> lines;
  if (path == paths::kSetupFlag.path) return {row("Status", "vorhanden")};
  // Both presence-only cases return before the content is looked at. They have to stay ahead of
  // the general path at the end, which would print the text.
  if (SecretRuleFor(path) == SecretRule::kNeverShown) return {row("Status", "vorhanden (wird nie angezeigt)")};
  // Masking comes before any picking of lines, so the branches below work on masked text only. A
  // new branch should read `masked`, not `content`.
  const std::string masked = MaskSecrets(path, content).text;
  if (path == paths::kOsVersion || path == paths::kAppVersion) {
    const std::string trimmed = TrimSpace(masked);
    // Only the first line counts as the version. Without a line feed, find gives npos and substr
    // keeps the whole text.
    const std::string version = trimmed.substr(0, trimmed.find('\n'));
    return {version.empty() ? note("(leer)") : text(version)};
  }
  if (path == paths::kHosts.path) {
    for (auto& line : contentLines(masked)) {
      if (line.starts_with(kHostsLinePrefix)) lines.push_back(text(line));
    }
    if (lines.empty()) lines.push_back(note("(keine Zeile " + std::string(kHostsLinePrefix) + ")"));
    return lines;
  }
  if (path == paths::kChronyConf) {
    for (auto& line : contentLines(masked)) {
      if (isTimeSource(line)) lines.push_back(text(line));
    }
    if (lines.empty()) lines.push_back(note("(keine server- oder pool-Zeile)"));
    return lines;
  }
  if (below(path, paths::kNetplanDir)) {
    // A netplan file opens with one row for each interface and its mode, then a blank line, then
    // the file's text. Without interfaces both the rows and the blank line are left out.
    for (auto& [name, mode] : netplanModes(masked)) lines.push_back(row(name, mode));
    if (!lines.empty()) lines.push_back(text(""));
  }
  for (auto& line : contentLines(masked)) lines.push_back(text(std::move(line)));
  if (lines.empty()) lines.push_back(note("(leer)"));
  return lines;
}

ViewSection sectionFor(const ConfigSnapshot& snapshot, const std::string& path, bool held) {
  ViewSection section{path, {}, held};
  if (!held) {
    section.lines.push_back(note("nicht im Backup"));
    return section;
  }
  const auto it = snapshot.files.find(path);
  if (it == snapshot.files.end() || it->second.state == ConfigFile::State::kMissing) {
    // The files that show only a status when present use the same row when absent, so a diff reads
    // "Status: vorhanden" against "Status: nicht vorhanden".
    section.lines.push_back(path == paths::kSetupFlag.path || SecretRuleFor(path) == SecretRule::kNeverShown
                                ? row("Status", "nicht vorhanden")
                                : note("nicht vorhanden"));
  } else if (it->second.state == ConfigFile::State::kUnreadable) {
    section.lines.push_back(note("nicht lesbar: " + it->second.reason));
  } else {
    section.lines = presentLines(path, it->second.content);
  }
  return section;
}

// The files of a listed directory in the snapshot, by path, below the fixed ones.
std::vector<std::string> filesBelow(const ConfigSnapshot& snapshot, std::string_view dir) {
  std::vector<std::string> paths;
  for (const auto& [path, file] : snapshot.files) {
    if (below(path, dir)) paths.push_back(path);
  }
  return paths;
}

bool isFixed(std::string_view path) {
  return std::any_of(std::begin(kEntries), std::end(kEntries), [&](const Entry& e) { return e.path == path; });
}

}  // namespace

std::string stripColours(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\033' && i + 1 < text.size() && text[i + 1] == '[') {
      // Skips from the escape to its closing 'm', which the loop's own ++i steps over:
      // "\033[1mAB\033[0m" becomes "AB". A sequence that never closes swallows the rest of the
      // text.
      std::size_t end = i + 2;
      while (end < text.size() && text[end] != 'm') ++end;
      i = end;
      continue;
    }
    out += text[i];
  }
  return out;
}

namespace {

// The same layout as Header, but returned as a string, since the view and the diff are built whole
// before anything is printed.
std::string headerText(std::string_view title) { return "\n" + Bold_(title) + "\n" + Hint_(Rule(54)) + "\n"; }

std::string lineText(const ViewLine& line) {
  switch (line.kind) {
    // File text goes through Printable and gets the two-blank indent here; ColouredLine and
    // FormatRow bring their own. Label and value of a row go through PrintableField.
    case Kind::kText: return "  " + Printable(line.text) + "\n";
    case Kind::kNote: return ColouredLine(Hint_, Printable(line.text));
    case Kind::kRow: return FormatRow(PrintableField(line.label), PrintableField(line.text));
  }
  return "";
}

// ---- the diff -------------------------------------------------------------------------

Status writeAt(int dirFd, const char* name, std::string_view content) {
  const Fd fd(::openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.open() || WriteAll(fd.get(), content) != 0) return MakeError(std::string("diff: ") + std::strerror(errno));
  return std::nullopt;
}

// The unified diff of two texts by the `diff` program, through files in a private directory.
Result<std::string> unifiedDiff(const std::string& path, const std::string& before, const std::string& after) {
  // Both texts come from sectionText, so the files written here hold masked values. `before`
  // becomes "alt" and `after` becomes "neu".
  Result<std::string> r;
  const Fd tmp(::open(std::string(paths::kTmp).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!tmp.open()) {
    r.error = MakeError(std::string("diff: ") + std::strerror(errno));
    return r;
  }
  auto dir = PrivateDir::Create(tmp.get(), paths::kTmp);
  if (!dir.ok()) {
    r.error = Wrap("diff: ", *dir.error);
    return r;
  }
  // Each assignment stores the status and tests it at once: an error in the first write skips the
  // second, and r.error already holds what is returned.
  if ((r.error = writeAt(dir.value.fd(), "alt", before)) || (r.error = writeAt(dir.value.fd(), "neu", after))) return r;
  const Fd out(::openat(dir.value.fd(), "diff", O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.open()) {
    r.error = MakeError(std::string("diff: ") + std::strerror(errno));
    return r;
  }
  // The labels replace the temporary names and file times in diff's two header lines, giving "---
  // a/etc/x" and "+++ b/etc/x" for the path "/etc/x". Paths start with a slash, so "a" and "b"
  // need none.
  const Status run = RunToFile("diff", {"-u", "--label", "a" + path, "--label", "b" + path, "--",
                                        dir.value.path() + "/alt", dir.value.path() + "/neu"},
                               out.get());
  // diff says "different" with status 1; 2 is its trouble.
  if (run && !run->message.starts_with("exit status 1")) {
    r.error = Wrap("diff: ", *run);
    return r;
  }
  r.value = ReadFile(dir.value.path() + "/diff").value_or("");
  return r;
}

}  // namespace

ConfigSnapshot runningConfiguration(const std::vector<std::string>& alsoRead) {
  ConfigSnapshot snapshot;
  for (const Entry& entry : kEntries) {
    const std::string path(entry.path);
    // The time zone is the one entry whose value is not the file's content, so it is tested before
    // the general read, which would refuse the link.
    if (path == paths::kLocaltime) {
      snapshot.files[path] = readTimezone();
    } else if (isListedDir(path)) {
      auto names = filesIn(path);
      // The reason is kept under the directory's path, where configurationView looks it up. After
      // an error the list is empty, so the loop below does nothing.
      if (!names.ok()) snapshot.unlisted[path] = names.error->message;
      for (const auto& name : names.value) snapshot.files[inDir(path, name)] = readConfigFile(inDir(path, name));
    } else {
      snapshot.files[path] = readConfigFile(path);
    }
  }
  for (const auto& path : alsoRead) {
    // Paths already read are skipped. That saves a second read and keeps the time zone name from
    // being replaced by a plain read of the link.
    if (!snapshot.files.contains(path)) snapshot.files[path] = readConfigFile(path);
  }
  return snapshot;
}

Result<ConfigSnapshot> archiveConfiguration(const std::string& word) {
  Result<ConfigSnapshot> r;
  r.value.fromArchive = true;
  r.error = readNamedBackup(word, r.value.archive, [&](const ArchiveEntry& entry, ArchiveReader& reader) -> Status {
    // The database dump is no configuration: it is never read.
    if (entry.directory || entry.dump) return std::nullopt;
    ConfigFile file{ConfigFile::State::kPresent, "", ""};
    if (auto err = reader.ReadData([&](std::string_view piece) -> Status {
          // Checked before appending, so the content never grows past the size the entry states:
          // with a size of 10 and 8 bytes held, a piece of 3 ends the read with an error.
          if (file.content.size() + piece.size() > static_cast<std::size_t>(entry.size)) {
            return MakeError(entry.name + ": mehr Daten als angegeben");
          }
          file.content.append(piece);
          return std::nullopt;
        })) {
      return MakeError("Ungültiges Backup-Archiv: " + PrintableField(err->message));
    }
    // Archive names carry no leading slash; adding it gives the same keys as the running snapshot,
    // which the comparison relies on. A file enters the map only once it is read completely. If a
    // later entry fails, the earlier ones remain in the value, so check the error before using it.
    r.value.files["/" + entry.name] = std::move(file);
    return std::nullopt;
  });
  return r;
}

std::vector<std::string> filesNeverRestored() {
  std::vector<std::string> paths;
  for (const Entry& entry : kEntries) {
    if (entry.runningOnly) paths.emplace_back(entry.path);
  }
  return paths;
}

std::vector<ViewSection> configurationView(const ConfigSnapshot& snapshot) {
  std::vector<ViewSection> sections;
  std::set<std::string, std::less<>> shown;
  const auto add = [&](const std::string& path, bool held) {
    // The first section for a path wins. This lets the last loop offer every file of the snapshot
    // again and add only those without a section yet.
    if (!shown.insert(path).second) return;
    sections.push_back(sectionFor(snapshot, path, held));
  };
  for (const Entry& entry : kEntries) {
    const std::string path(entry.path);
    // An archive view says nothing about files that backups do not hold; configurationDiff names
    // them in its closing line instead.
    if (entry.runningOnly && snapshot.fromArchive) continue;
    if (!isListedDir(path)) {
      // An archive without the file would leave it as it is.
      const bool held = !snapshot.fromArchive || snapshot.files.contains(path);
      add(path, held);
      continue;
    }
    const std::vector<std::string> files = filesBelow(snapshot, path);
    if (const auto why = snapshot.unlisted.find(path); why != snapshot.unlisted.end()) {
      // Sections for a directory itself are pushed directly with held = false. configurationDiff
      // skips such sections, so a note about a directory is never compared as if it were a file.
      sections.push_back({path, {note("nicht lesbar: " + why->second)}, false});
    } else if (path == paths::kNetplanDir && files.empty()) {
      sections.push_back({path, {note(snapshot.fromArchive ? "keine Dateien im Backup" : "keine Dateien")}, false});
    }
    for (const auto& file : files) {
      // A fixed file inside this directory gets its section from its own entry, perhaps further
      // down the table. Adding it here would move it.
      if (!isFixed(file)) add(file, true);
    }
  }
  // Whatever else an archive holds (deeper files), in path order.
  for (const auto& [path, file] : snapshot.files) add(path, true);
  return sections;
}

std::string sectionText(const ViewSection& section) {
  std::string out;
  for (const ViewLine& line : section.lines) {
    // Notes are written out like file text, so an empty file, "(leer)", and an absent one, "nicht
    // vorhanden", give different texts and show up in a diff.
    out += line.kind == Kind::kRow ? line.label + ": " + line.text : line.text;
    out += "\n";
  }
  return out;
}

std::string formatView(const std::vector<ViewSection>& sections, bool coloured) {
  std::string out;
  for (const ViewSection& section : sections) {
    out += headerText(PrintableField(section.path));
    for (const ViewLine& line : section.lines) out += lineText(line);
  }
  out += "\n";
  // There is a single layout: plain output is the coloured one with the sequences removed, so both
  // have the same visible spacing.
  return coloured ? out : stripColours(out);
}

// The result holds the secrets in clear text and is meant for searching, not for output. Files
// that are missing or unreadable add nothing, and a secret found in two files is listed twice.
std::vector<std::string> snapshotSecrets(const ConfigSnapshot& snapshot) {
  std::vector<std::string> secrets;
  for (const auto& [path, file] : snapshot.files) {
    if (file.state != ConfigFile::State::kPresent) continue;
    auto masked = MaskSecrets(path, file.content);
    secrets.insert(secrets.end(), masked.secrets.begin(), masked.secrets.end());
  }
  return secrets;
}

std::string colourDiffLine(std::string_view line) {
  const std::string safe = Printable(line);
  // The file headers have to be tested first, since "+++" and "---" also match the
  // single-character tests below. The tests look at the raw line; what is returned is the
  // Printable text.
  if (line.starts_with("+++") || line.starts_with("---")) return Bold_(safe);
  if (line.starts_with("@@")) return Cyan_(safe);
  if (line.starts_with('+')) return Green_(safe);
  if (line.starts_with('-')) return Red_(safe);
  return safe;
}

Result<std::string> configurationDiff(const ConfigSnapshot& running, const ConfigSnapshot& archive, bool coloured) {
  Result<std::string> r;
  std::string& out = r.value;
  std::size_t unchanged = 0;
  std::size_t changed = 0;
  // The archive's view leads, so a file found only on the running system gets no diff. `running`
  // should have been read with the archive's paths as `alsoRead`; otherwise a file deep in a
  // subdirectory appears as "nicht vorhanden" although it exists.
  for (const ViewSection& wanted : configurationView(archive)) {
    if (!wanted.held) continue;
    // Built with held = true even if the running system lacks the file: the old side then reads
    // "nicht vorhanden", and the diff shows the file being added.
    const ViewSection current = sectionFor(running, wanted.path, true);
    const std::string before = sectionText(current);
    const std::string after = sectionText(wanted);
    if (before == after) {
      const auto a = running.files.find(wanted.path);
      const auto b = archive.files.find(wanted.path);
      // Equal masked texts do not prove equal files: a changed password looks the same on both
      // sides, as does a file of which only the presence is shown. The raw contents are compared
      // to catch this, and only a notice is printed, never the values.
      const bool rawDiffers = a != running.files.end() && b != archive.files.end() &&
                              a->second.state == ConfigFile::State::kPresent && a->second.content != b->second.content;
      if (!rawDiffers) {
        ++unchanged;
        continue;
      }
      out += headerText(PrintableField(wanted.path)) + ColouredLine(Hint_, "Nur maskierte Werte unterscheiden sich.");
      ++changed;
      continue;
    }
    auto diff = unifiedDiff(wanted.path, before, after);
    if (!diff.ok()) {
      r.error = diff.error;
      // The text gathered for earlier files stays in r.value, so the error has to be looked at
      // first.
      return r;
    }
    ++changed;
    out += headerText(PrintableField(wanted.path));
    for (const auto& line : contentLines(diff.value)) out += "  " + colourDiffLine(line) + "\n";
  }
  out += "\n";
  if (changed == 0) out += ColouredLine(Ok_, "✓ Keine Unterschiede: eine Wiederherstellung ändert nichts.");
  if (unchanged > 0) out += ColouredLine(Hint_, "Unverändert: " + std::to_string(unchanged) + " Dateien");
  out += ColouredLine(Hint_, "Nicht im Backup, bleibt bei einer Wiederherstellung: " + Join(filesNeverRestored(), ", "));
  out += "\n";
  if (!coloured) out = stripColours(out);
  return r;
}

// Reads the file line by line and judges by indentation; it is no full YAML parser. Three depths
// are tracked: device kind, interface name, and the interface's own keys. With "ethernets:" at 2,
// "eth0:" at 4 and "dhcp4: true" at 6, the result is eth0 with "DHCP". Interfaces come out in file
// order.
std::vector<std::pair<std::string, std::string>> netplanModes(std::string_view yaml) {
  struct Interface {
    std::string name;
    bool dhcp4 = false;
    bool dhcp6 = false;
    std::vector<std::string> addresses;
  };
  constexpr std::string_view kDeviceKinds[] = {"ethernets", "wifis", "bonds", "bridges", "vlans",
                                               "tunnels", "modems", "vrfs", "dummy-devices", "virtual-ethernets"};
  // Case does not matter. Any other value, an empty one included, counts as off.
  const auto truthy = [](std::string_view v) {
    const std::string value = ToLowerASCII(TrimSpace(v));
    return value == "true" || value == "yes" || value == "on" || value == "y";
  };
  constexpr std::size_t kNone = std::string_view::npos;
  std::vector<Interface> found;
  // kNone means "not inside one". Entering a new device kind resets the name depth, and a new name
  // resets the key depth, so each block may use its own indentation.
  std::size_t kindIndent = kNone, nameIndent = kNone, childIndent = kNone, listIndent = kNone;
  for (const std::string& raw : Split(yaml, '\n')) {
    std::string_view line = raw;
    // A comment after a value needs a blank before the '#', as in YAML, so a '#' inside a word
    // stays.
    if (const std::size_t hash = line.find(" #"); hash != std::string_view::npos) line = line.substr(0, hash);
    const std::string_view body = TrimSpaceView(line);
    if (body.empty() || body.starts_with('#')) continue;
    const std::size_t indent = line.find_first_not_of(' ');
    if (listIndent != kNone) {
      // YAML allows the items of a list at the same depth as their key, hence >= and not >. The
      // first line that is no item ends the list and is then read as an ordinary key.
      if (indent >= listIndent && body.starts_with("- ")) {
        found.back().addresses.push_back(TrimSpace(body.substr(2)));
        continue;
      }
      listIndent = kNone;
    }
    const std::size_t colon = body.find(':');
    if (colon == std::string_view::npos) continue;
    std::string key = TrimSpace(body.substr(0, colon));
    if (key.size() >= 2 && (key.front() == '"' || key.front() == '\'') && key.back() == key.front()) {
      key = key.substr(1, key.size() - 2);
    }
    const std::string_view value = TrimSpaceView(body.substr(colon + 1));
    // A line at or above the kind's depth closes the block, and the same line may open the next
    // one, such as "bonds:" after "ethernets:". Keys outside a block, like "network:" or "version:
    // 2", are passed over.
    if (kindIndent != kNone && indent <= kindIndent) kindIndent = kNone;
    if (kindIndent == kNone) {
      if (std::find(std::begin(kDeviceKinds), std::end(kDeviceKinds), key) != std::end(kDeviceKinds)) {
        kindIndent = indent;
        nameIndent = kNone;
      }
      continue;
    }
    // The first line in a block sets the depth of the names; later lines at that depth or less
    // start the next interface.
    if (nameIndent == kNone || indent <= nameIndent) {
      nameIndent = indent;
      childIndent = kNone;
      found.push_back({key, false, false, {}});
      continue;
    }
    if (childIndent == kNone) childIndent = indent;
    // Only the interface's direct keys count. This keeps the "addresses" under "nameservers",
    // which sit one level deeper, from being shown as the interface's own.
    if (indent != childIndent) continue;
    Interface& current = found.back();
    if (key == "dhcp4") current.dhcp4 = truthy(value);
    if (key == "dhcp6") current.dhcp6 = truthy(value);
    if (key != "addresses") continue;
    if (value.starts_with('[')) {
      // The length is the position of ']' minus one for the '[': in "[a, b]" it is 5 - 1 = 4,
      // giving "a, b". Empty items, as in "[]", are dropped.
      for (const auto& item : Split(value.substr(1, value.find(']') - 1), ',')) {
        if (!TrimSpace(item).empty()) current.addresses.push_back(TrimSpace(item));
      }
    } else if (value.empty()) {
      // An empty value means the addresses follow as "- " items, which the check at the top of the
      // loop collects for this interface.
      listIndent = indent;
    }
  }
  std::vector<std::pair<std::string, std::string>> modes;
  for (const Interface& i : found) {
    const bool dhcp = i.dhcp4 || i.dhcp6;
    const std::string dhcpWord = i.dhcp4 ? "DHCP" : "DHCPv6";
    const std::string addresses = "(" + Join(i.addresses, ", ") + ")";
    if (dhcp && !i.addresses.empty()) {
      modes.emplace_back(i.name, dhcpWord + " + statisch " + addresses);
    } else if (dhcp) {
      modes.emplace_back(i.name, dhcpWord);
    } else if (!i.addresses.empty()) {
      modes.emplace_back(i.name, "statisch " + addresses);
    } else {
      modes.emplace_back(i.name, "ohne Adresse");
    }
  }
  return modes;
}

}  // namespace korvane::commands
