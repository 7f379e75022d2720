// Arbitrary bytes as the archive a restore reads: libarchive decodes the headers and the
// check judges them. No crash, and an accepted member list holds only plain files and
// directories of what a backup packs, in the headers' order, none absolute, none with
// "..", each and all together within the size limits.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/paths.h"
#include "shell/archive_on_demand.h"
#include "core/text.h"
#include "shell/commands/execute_backup.h"

namespace {

using namespace korvane;

// The backup's own paths, named as tar names them (without the leading slash).
std::vector<std::string> sourceMembers() {
  std::vector<std::string> out;
  for (const auto& path : commands::backupSources("/tmp/korvane-db-20260101-000000.sql")) {
    out.push_back(path.substr(1));
  }
  return out;
}

bool digits(std::string_view s) {
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A database dump as a backup names it: the dump prefix, yyyymmdd-hhmmss, the suffix.
bool dumpName(std::string_view name) {
  const std::string_view prefix = paths::kDbDumpPrefix.substr(1);
  const std::string_view suffix = paths::kDbDumpSuffix;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  const std::string_view stamp = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return stamp.size() == 15 && stamp[8] == '-' && digits(stamp.substr(0, 8)) && digits(stamp.substr(9));
}

// One of the backed-up files or directories, or something below a backed-up directory.
bool inBackedUpSet(std::string_view name, bool directory) {
  static const std::vector<std::string> sources = sourceMembers();
  static const std::vector<std::string> dirs{std::string(paths::kEtcDir.path.substr(1)),
                                             std::string(paths::kKeepalivedDir.path.substr(1)),
                                             std::string(paths::kNetplanDir.substr(1))};
  for (const auto& dir : dirs) {
    if (name.size() > dir.size() && name.starts_with(dir) && name[dir.size()] == '/') return true;
    if (directory && name == dir) return true;
  }
  if (directory) return false;
  if (dumpName(name)) return true;
  for (std::size_t i = 1; i < sources.size(); ++i) {
    if (name == sources[i] && std::find(dirs.begin(), dirs.end(), sources[i]) == dirs.end()) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto headers = commands::archiveHeaders(bytes);
  if (!headers.ok()) return 0;
  constexpr std::int64_t kDumpRoom = std::int64_t{1} << 30;
  const auto members = commands::backupMembers(headers.value, kDumpRoom);
  if (!members.ok()) return 0;
  if (members.value.empty() || members.value.size() != headers.value.size()) std::abort();
  if (members.value.size() > commands::kMaxMembers) std::abort();
  std::int64_t total = 0;
  std::int64_t dumps = 0;
  for (std::size_t i = 0; i < members.value.size(); ++i) {
    const auto& member = members.value[i];
    const auto& header = headers.value[i];
    const std::string_view name = member.name;
    // Only plain files and directories, as the header's type says.
    if (header.type != MemberType::kFile && header.type != MemberType::kDirectory) std::abort();
    if (member.directory != (header.type == MemberType::kDirectory)) std::abort();
    if (!header.name || (*header.name != member.name && *header.name != member.name + "/")) std::abort();
    if (name.empty() || name.starts_with('/') || name.ends_with('/')) std::abort();
    for (const auto& part : Split(name, '/')) {
      if (part.empty() || part == "." || part == "..") std::abort();
    }
    for (const unsigned char c : name) {
      if (c < 0x20 || c == 0x7f) std::abort();
    }
    if (!inBackedUpSet(name, member.directory)) std::abort();
    if (member.dump != (!member.directory && dumpName(name))) std::abort();
    if (member.dump) {
      dumps += member.size;
      continue;
    }
    if (member.size < 0 || member.size > commands::kMaxMemberBytes) std::abort();
    total += member.size;
  }
  if (total > commands::kMaxArchiveBytes || dumps > kDumpRoom) std::abort();
  return 0;
}
