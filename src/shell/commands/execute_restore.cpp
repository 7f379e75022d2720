// `execute restore config`: checks the archive, unpacks it into a private directory,
// then puts each file in place whole.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/fd.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/text.h"
#include "shell/commands/common.h"
#include "shell/commands/execute.h"
#include "shell/commands/execute_backup.h"
#include "shell/commands/execute_common.h"

namespace korvane::commands {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInvalidArchive = "Ungültiges Backup-Archiv: ";

// A path of ours as a member name: without the leading slash.
constexpr std::string_view memberName(std::string_view path) { return path.substr(1); }

// The whole directories a backup packs, and its single files.
constexpr std::string_view kPackedDirs[] = {memberName(paths::kEtcDir.path), memberName(paths::kKeepalivedDir.path),
                                            memberName(paths::kNetplanDir)};
constexpr std::string_view kPackedFiles[] = {memberName(paths::kAppEnv), memberName(paths::kAppVersion)};

bool isDumpName(std::string_view name) {
  const std::string_view prefix = memberName(paths::kDbDumpPrefix);
  const std::string_view suffix = paths::kDbDumpSuffix;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  const std::string_view stamp = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (stamp.size() != 15 || stamp[8] != '-') return false;
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    if (i != 8 && (stamp[i] < '0' || stamp[i] > '9')) return false;
  }
  return true;
}

bool below(std::string_view name, std::string_view dir) {
  return name.size() > dir.size() && name.starts_with(dir) && name[dir.size()] == '/';
}

bool packedDirectory(std::string_view name) {
  for (const auto dir : kPackedDirs) {
    if (name == dir || below(name, dir)) return true;
  }
  return false;
}

bool packedFile(std::string_view name) {
  for (const auto dir : kPackedDirs) {
    if (below(name, dir)) return true;
  }
  for (const auto file : kPackedFiles) {
    if (name == file) return true;
  }
  return isDumpName(name);
}

// Why a member of the given type and name cannot come from a backup; none when it can.
std::optional<std::string> refusal(char type, std::string_view name) {
  const std::string quoted(name);
  switch (type) {
    case '-':
    case 'd': break;
    case 'l': return quoted + ": symbolische Verknüpfung";
    case 'h': return quoted + ": harte Verknüpfung";
    case 'c':
    case 'b': return quoted + ": Gerätedatei";
    case 'p': return quoted + ": FIFO";
    default: return quoted + ": weder Datei noch Verzeichnis";
  }
  if (name.starts_with('/')) return quoted + ": absoluter Pfad";
  // tar shows unusual bytes as backslash escapes; no file of ours has such a name.
  if (name.find('\\') != std::string_view::npos) return quoted + ": ungültiger Name";
  for (const auto& part : Split(name, '/')) {
    if (part == "..") return quoted + ": enthält \"..\"";
    if (part.empty() || part == ".") return quoted + ": ungültiger Name";
  }
  const bool packed = type == 'd' ? packedDirectory(name) : packedFile(name);
  if (!packed) return quoted + ": gehört nicht zu einem Backup";
  return std::nullopt;
}

// The name in one listing line: "<type><perms> <uid>/<gid> <size> <date> <time> <name>".
std::optional<std::string_view> listedName(std::string_view line) {
  std::string_view rest = line;
  for (int field = 0; field < 5; ++field) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    const std::size_t end = rest.find(' ');
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end + 1);
  }
  if (rest.empty()) return std::nullopt;
  return rest;
}

struct StagedEntry {
  std::string name;
  struct stat st {};
};

Error invalid(std::string_view reason) { return MakeError(std::string(kInvalidArchive) + std::string(reason)); }

Error systemError(std::string_view op, std::string_view path, int err) {
  return MakeError(std::string(op) + " " + std::string(path) + ": " + std::strerror(err));
}

// Writes through a temporary file beside `path` and renames it over the path, so a
// link at the path is replaced, never followed (WriteFileExact keeps links).
Status renameIntoPlace(std::string_view path, std::string_view content, mode_t mode, FileOwner owner) {
  std::string temp = std::string(path) + ".XXXXXX";
  Fd file(::mkostemp(temp.data(), O_CLOEXEC));
  if (!file.open()) return systemError("open", temp, errno);
  const int fd = file.get();
  const auto fail = [&](std::string_view op, int err) {
    file.reset();
    ::unlink(temp.c_str());
    return systemError(op, path, err);
  };
  if (const int err = WriteAll(fd, content)) return fail("write", err);
  if (::fchown(fd, owner.first, owner.second) != 0) return fail("chown", errno);
  if (::fchmod(fd, mode) != 0) return fail("chmod", errno);
  if (::fsync(fd) != 0) return fail("fsync", errno);
  if (const int err = file.close()) {
    ::unlink(temp.c_str());
    return systemError("close", path, err);
  }
  if (::rename(temp.c_str(), std::string(path).c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return systemError("rename", path, err);
  }
  return std::nullopt;
}

Status placeDirectory(const std::string& target, const struct stat& staged) {
  const mode_t mode = staged.st_mode & 07777;
  struct stat current {};
  if (::lstat(target.c_str(), &current) != 0) {
    if (errno != ENOENT) return systemError("stat", target, errno);
    if (::mkdir(target.c_str(), 0700) != 0) return systemError("mkdir", target, errno);
  } else if (S_ISLNK(current.st_mode)) {
    return std::nullopt;  // a link the administrator set up stays
  } else if (!S_ISDIR(current.st_mode)) {
    return systemError("mkdir", target, EEXIST);
  }
  if (::chown(target.c_str(), staged.st_uid, staged.st_gid) != 0) return systemError("chown", target, errno);
  if (::chmod(target.c_str(), mode) != 0) return systemError("chmod", target, errno);
  return std::nullopt;
}

Status placeFile(const std::string& staged, const std::string& target, const std::string& name,
                 const struct stat& st) {
  const auto content = ReadFile(staged);
  if (!content) return systemError("open", staged, errno);
  const std::string parent = target.substr(0, target.rfind('/'));
  if (auto err = MakeDirs(parent, 0755)) return err;
  // Set-user and set-group bits have no business on configuration files.
  const mode_t mode = st.st_mode & 0777;
  const FileOwner owner{st.st_uid, st.st_gid};
  // The dump's name in /tmp is known to everyone: never write through what waits there.
  if (isDumpName(name)) return renameIntoPlace(target, *content, mode, owner);
  return WriteFileExact(target, *content, mode, owner);
}

// The members as unpacked below root: each must be what the listing said it is.
Result<std::vector<StagedEntry>> stagedEntries(const std::string& root, const std::vector<ArchiveEntry>& members) {
  std::vector<StagedEntry> staged;
  for (const auto& member : members) {
    StagedEntry entry{member.name, {}};
    const std::string path = root + "/" + member.name;
    if (::lstat(path.c_str(), &entry.st) != 0) return {{}, invalid(member.name + ": fehlt nach dem Entpacken")};
    const bool fits = member.directory ? S_ISDIR(entry.st.st_mode) : S_ISREG(entry.st.st_mode);
    if (!fits) return {{}, invalid(member.name + ": weder Datei noch Verzeichnis")};
    staged.push_back(std::move(entry));
  }
  return {std::move(staged), std::nullopt};
}

// Checks and unpacks the archive in private, then puts directories and files in place.
Status restoreArchive(const std::string& archive) {
  if (auto err = MakeDirs(paths::kBackupDir)) return Wrap("Backup-Verzeichnis: ", *err);
  auto staging = PrivateDir::Create(paths::kBackupDir.path);
  if (!staging.ok()) return Wrap("Backup-Verzeichnis: ", *staging.error);

  // Our own copy, so the archive that was checked is the one that gets unpacked.
  const std::string copy = staging.value.path() + "/archive.tar.gz";
  std::error_code ec;
  fs::copy_file(archive, copy, ec);
  if (ec) return invalid(archive + ": " + ec.message());
  const auto listing = RunOutput("tar", restoreListArgs(copy));
  if (!listing.ok()) return invalid("tar: " + listing.error->message);
  const auto members = backupMembers(listing.value);
  if (!members.ok()) return *members.error;

  const std::string root = staging.value.path() + "/root";
  if (::mkdir(root.c_str(), 0700) != 0) return systemError("mkdir", root, errno);
  const auto unpack = RunCombined("tar", restoreExtractArgs(copy, root));
  if (!unpack.ok()) return invalid("tar: " + CombinedRunError(unpack).message);
  const auto staged = stagedEntries(root, members.value);
  if (!staged.ok()) return *staged.error;

  // Directories first, parents before children, as tar lists them.
  for (const auto& entry : staged.value) {
    if (!S_ISDIR(entry.st.st_mode)) continue;
    if (auto err = placeDirectory("/" + entry.name, entry.st)) return err;
  }
  for (const auto& entry : staged.value) {
    if (S_ISDIR(entry.st.st_mode)) continue;
    if (auto err = placeFile(root + "/" + entry.name, "/" + entry.name, entry.name, entry.st)) return err;
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<ArchiveEntry>> backupMembers(std::string_view listing) {
  std::vector<ArchiveEntry> members;
  for (const auto& line : Split(listing, '\n')) {
    if (line.empty()) continue;
    const auto listed = listedName(line);
    if (!listed) return {{}, invalid("unlesbarer Eintrag: " + line)};
    const char type = line[0];
    std::string_view name = *listed;
    if (type == 'd' && name.size() > 1 && name.ends_with('/')) name.remove_suffix(1);
    if (auto why = refusal(type, name)) return {{}, invalid(*why)};
    members.push_back({std::string(name), type == 'd'});
  }
  if (members.empty()) return {{}, invalid("enthält keine Dateien")};
  return {std::move(members), std::nullopt};
}

Status ExecuteRestore(const Args& args) {
  if (args.size() < 2 || args[0] != "config") {
    return MakeError("usage: execute restore config <backup-datei.tar.gz>");
  }
  if (auto err = RequireRoot()) return err;
  const std::string& archive = args[1];
  if (!FileExists(archive)) return MakeError("Datei nicht gefunden: " + archive);

  Header("Konfigurations-Wiederherstellung");
  Print("  Backup: " + Value_(archive) + "\n");
  Print("\n");
  PrintColouredLine(Warning_, "⚠  Alle aktuellen Konfigurationen werden überschrieben.");
  if (!Confirm("Backup jetzt wiederherstellen?")) {
    PrintCancelled();
    return std::nullopt;
  }

  ProgressLine progress("Entpacke Backup...");
  Status err;
  {
    // The staging directory goes before a held-back signal can end us.
    const ScopedHoldTermination holdTermination;
    err = restoreArchive(archive);
  }
  if (err) {
    progress.Failed();
    return err;
  }
  progress.Ok();
  PrintColouredLine(Ok_, "✓ Backup wiederhergestellt.");
  PrintColouredLine(Warning_, "Neustart empfohlen: execute reboot");
  Print("\n");
  return std::nullopt;
}

}  // namespace korvane::commands
