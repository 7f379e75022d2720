// libarchive, loaded the first time an archive is read (see archive_on_demand.h).

#include "shell/archive_on_demand.h"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <utility>

#include "shell/dl_symbols.h"

namespace korvane {
namespace {

// Each pointer takes its type from libarchive's own headers, so the calls are checked by the
// compiler although nothing is linked. After load() either all pointers are set or all are null,
// which is why testing readNew alone is enough.
struct Library {
  decltype(&::archive_read_new) readNew = nullptr;
  decltype(&::archive_read_support_filter_gzip) supportGzip = nullptr;
  decltype(&::archive_read_support_format_tar) supportTar = nullptr;
  decltype(&::archive_read_open_memory) openMemory = nullptr;
  decltype(&::archive_read_open_fd) openFd = nullptr;
  decltype(&::archive_read_next_header) nextHeader = nullptr;
  decltype(&::archive_read_data) readData = nullptr;
  decltype(&::archive_read_free) readFree = nullptr;
  decltype(&::archive_error_string) errorString = nullptr;
  decltype(&::archive_entry_pathname) pathname = nullptr;
  decltype(&::archive_entry_filetype) filetype = nullptr;
  decltype(&::archive_entry_hardlink) hardlink = nullptr;
  decltype(&::archive_entry_symlink) symlink = nullptr;
  decltype(&::archive_entry_size) size = nullptr;
  decltype(&::archive_entry_size_is_set) sizeIsSet = nullptr;
  decltype(&::archive_entry_perm) perm = nullptr;
  decltype(&::archive_entry_uid) uid = nullptr;
  decltype(&::archive_entry_gid) gid = nullptr;
};

Library load() {
  Library l;
  // RTLD_NOW resolves the library's own references at once, so an unresolvable one shows up here
  // as null and not in the middle of reading. RTLD_LOCAL keeps its symbols out of later lookups by
  // other libraries. The handle stays open because the pointers are used until the process ends.
  void* library = ::dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return l;
  const bool complete =
      BindSymbol(library, "archive_read_new", l.readNew) &&
      BindSymbol(library, "archive_read_support_filter_gzip", l.supportGzip) &&
      BindSymbol(library, "archive_read_support_format_tar", l.supportTar) &&
      BindSymbol(library, "archive_read_open_memory", l.openMemory) &&
      BindSymbol(library, "archive_read_open_fd", l.openFd) &&
      BindSymbol(library, "archive_read_next_header", l.nextHeader) && BindSymbol(library, "archive_read_data", l.readData) &&
      BindSymbol(library, "archive_read_free", l.readFree) && BindSymbol(library, "archive_error_string", l.errorString) &&
      BindSymbol(library, "archive_entry_pathname", l.pathname) && BindSymbol(library, "archive_entry_filetype", l.filetype) &&
      BindSymbol(library, "archive_entry_hardlink", l.hardlink) && BindSymbol(library, "archive_entry_symlink", l.symlink) &&
      BindSymbol(library, "archive_entry_size", l.size) && BindSymbol(library, "archive_entry_size_is_set", l.sizeIsSet) &&
      BindSymbol(library, "archive_entry_perm", l.perm) && BindSymbol(library, "archive_entry_uid", l.uid) &&
      BindSymbol(library, "archive_entry_gid", l.gid);
  // One missing function discards them all, so no caller can meet a half-filled table.
  return complete ? l : Library{};
}

// Empty when libarchive cannot be loaded: then no archive is ever opened.
const Library& lib() {
  // Loaded once per process, and a failure is remembered too: libarchive installed later is found
  // only by a new process.
  static const Library loaded = load();
  return loaded;
}

MemberType typeOf(unsigned fileType, bool hardLink) {
  // Must come first: a hard link can also carry the type of a regular file and would otherwise be
  // reported as kFile.
  if (hardLink) return MemberType::kHardLink;
  switch (fileType) {
    case AE_IFREG: return MemberType::kFile;
    case AE_IFDIR: return MemberType::kDirectory;
    case AE_IFLNK: return MemberType::kSymlink;
    case AE_IFCHR: return MemberType::kCharDevice;
    case AE_IFBLK: return MemberType::kBlockDevice;
    case AE_IFIFO: return MemberType::kFifo;
    default: return MemberType::kOther;
  }
}

}  // namespace

struct ArchiveReader::Handle {
  struct archive* archive = nullptr;
  ~Handle() {
    // The pointer is null when readNew failed. Otherwise this frees the archive on every path,
    // including a failed open.
    if (archive != nullptr) lib().readFree(archive);
  }
  // Meant to be called right after a failed call, while libarchive still holds that call's text;
  // the text may be null, hence the fallback.
  Error error() const {
    const char* text = lib().errorString(archive);
    return MakeError(text != nullptr ? text : "Archiv nicht lesbar");
  }
};

// Defaulted here and not in the header because unique_ptr needs the complete Handle to destroy it.
// A default-constructed or moved-from reader has no handle, and Next and ReadData do not check for
// that.
ArchiveReader::ArchiveReader() = default;
ArchiveReader::ArchiveReader(ArchiveReader&&) noexcept = default;
ArchiveReader& ArchiveReader::operator=(ArchiveReader&&) noexcept = default;
ArchiveReader::~ArchiveReader() = default;

bool ArchiveReader::Available() { return lib().readNew != nullptr; }

namespace {

// A reader for gzip-compressed tar archives, opened by `open`; nothing else is even tried.
template <class OpenFn>
Result<ArchiveReader> openReader(OpenFn open, std::unique_ptr<ArchiveReader::Handle>& handle) {
  Result<ArchiveReader> r;
  if (lib().readNew == nullptr) {
    r.error = MakeError("libarchive nicht verfügbar");
    return r;
  }
  handle = std::make_unique<ArchiveReader::Handle>();
  handle->archive = lib().readNew();
  if (handle->archive == nullptr) {
    r.error = MakeError("libarchive: kein Speicher");
    return r;
  }
  // The filter and format must be registered before the archive is opened, as opening chooses
  // among those registered. The chain stops at the first failure, so error() describes that call.
  // A warning counts as failure too, for example when libarchive would have to run an external
  // gzip program.
  if (lib().supportGzip(handle->archive) != ARCHIVE_OK || lib().supportTar(handle->archive) != ARCHIVE_OK ||
      open(handle->archive) != ARCHIVE_OK) {
    r.error = handle->error();
  }
  return r;
}

}  // namespace

Result<ArchiveReader> ArchiveReader::Open(std::string_view bytes) {
  std::unique_ptr<Handle> handle;
  auto r = openReader([&](struct archive* a) { return lib().openMemory(a, bytes.data(), bytes.size()); }, handle);
  // The reader takes the handle only on success; after a failure the local pointer frees it on
  // return.
  if (r.ok()) r.value.handle_ = std::move(handle);
  return r;
}

Result<ArchiveReader> ArchiveReader::OpenFd(int fd) {
  std::unique_ptr<Handle> handle;
  // The number of bytes libarchive asks the descriptor for at a time. It does not close the
  // descriptor, which remains the caller's.
  constexpr std::size_t kBlock = 65536;
  auto r = openReader([&](struct archive* a) { return lib().openFd(a, fd, kBlock); }, handle);
  if (r.ok()) r.value.handle_ = std::move(handle);
  return r;
}

// The entry belongs to the archive and is reused for the next header, so everything needed is
// copied into the member.
Result<std::optional<ArchiveMember>> ArchiveReader::Next() {
  Result<std::optional<ArchiveMember>> r;
  struct archive_entry* entry = nullptr;
  const int status = lib().nextHeader(handle_->archive, &entry);
  // The end is a success without a member, so callers must test for an error first and then for an
  // empty value.
  if (status == ARCHIVE_EOF) return r;
  // A warning (an unknown extended header, say) still leaves a complete header.
  if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
    r.error = handle_->error();
    return r;
  }
  ArchiveMember m;
  if (const char* name = lib().pathname(entry)) m.name = name;
  const char* hard = lib().hardlink(entry);
  m.type = typeOf(lib().filetype(entry), hard != nullptr);
  // A hard link's target wins; the symlink target is asked for only when there is none.
  const char* link = hard != nullptr ? hard : lib().symlink(entry);
  if (link != nullptr) m.linkTarget = link;
  // Without a recorded size the field stays empty, which keeps "unknown" apart from a size of 0.
  if (lib().sizeIsSet(entry) != 0) m.size = lib().size(entry);
  // Keeps the setuid, setgid and sticky bits along with the nine permission bits: 04755 stays
  // 04755.
  m.permissions = lib().perm(entry) & 07777;
  m.uid = static_cast<uid_t>(lib().uid(entry));
  m.gid = static_cast<gid_t>(lib().gid(entry));
  r.value = std::move(m);
  return r;
}

// The buffer is reused, so a piece is valid only during its call. A member of 150000 bytes arrives
// as 65536, 65536 and 18928 bytes; for an empty one `piece` is never called.
Status ArchiveReader::ReadData(const std::function<Status(std::string_view)>& piece) {
  std::array<char, 65536> buffer;
  for (;;) {
    const la_ssize_t n = lib().readData(handle_->archive, buffer.data(), buffer.size());
    if (n < 0) return handle_->error();
    if (n == 0) return std::nullopt;
    // Stopping early leaves the rest of the member unread; libarchive skips it when the next
    // header is requested.
    if (auto err = piece(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return err;
  }
}

}  // namespace korvane
