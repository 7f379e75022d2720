#pragma once
// Reading a gzip-compressed tar archive with libarchive, from memory or a descriptor. It is loaded
// the first time an archive is read: linked directly, it and its compression libraries
// would cost every start of the shell, for the one command that reads archives.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace korvane {

enum class MemberType { kFile, kDirectory, kSymlink, kHardLink, kCharDevice, kBlockDevice, kFifo, kOther };

// One header of the archive, as libarchive decoded it.
struct ArchiveMember {
  std::optional<std::string> name;  // none when the header's name cannot be decoded
  MemberType type = MemberType::kOther;
  std::string linkTarget;           // symbolic and hard links
  std::optional<std::int64_t> size; // the full size (a sparse member counted whole)
  mode_t permissions = 0;           // the low 12 bits
  uid_t uid = 0;
  gid_t gid = 0;
};

class ArchiveReader {
 public:
  // Reads from `bytes`, which must outlive the reader. An error when libarchive cannot
  // be loaded or the data is no gzip-compressed tar archive.
  static Result<ArchiveReader> Open(std::string_view bytes);
  // Reads from the descriptor as the archive is walked, never all at once; `fd` must
  // outlive the reader.
  static Result<ArchiveReader> OpenFd(int fd);

  // False when libarchive cannot be loaded (not installed, or a version without the
  // functions used here).
  static bool Available();

  ArchiveReader();
  ArchiveReader(ArchiveReader&&) noexcept;
  ArchiveReader& operator=(ArchiveReader&&) noexcept;
  ~ArchiveReader();

  // The next header; none at the end of the archive.
  Result<std::optional<ArchiveMember>> Next();

  // The current member's data in pieces, holes of a sparse member as zeros. Stops with
  // libarchive's error, or the first error of `piece`.
  Status ReadData(const std::function<Status(std::string_view)>& piece);

  struct Handle;

 private:
  std::unique_ptr<Handle> handle_;
};

}  // namespace korvane
