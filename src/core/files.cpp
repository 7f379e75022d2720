#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/text.h"

namespace korvane {
namespace {

Error fileError(std::string_view op, std::string_view path, int err) {
  return MakeError(std::string(op) + " " + std::string(path) + ": " + std::strerror(err));
}

Status writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return MakeError(std::strerror(errno));
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

// "/a/b/" -> "/a"; empty for "/", "/a" and single relative names.
std::string_view parentOf(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  return path.substr(0, slash);
}

}  // namespace

Status WriteFile(std::string_view path, std::string_view content, mode_t mode) {
  const std::string p(path);
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return fileError("open", path, errno);
  if (auto err = writeAll(fd, content)) {
    ::close(fd);
    return MakeError("write " + p + ": " + err->message);
  }
  if (::close(fd) != 0) return fileError("close", path, errno);
  return std::nullopt;
}

Status MakeDirs(std::string_view path, mode_t mode) {
  const std::string p(path);
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return fileError("mkdir", path, ENOTDIR);
  }
  const std::string_view parent = parentOf(path);
  if (!parent.empty()) {
    if (auto err = MakeDirs(parent, mode)) return err;
  }
  if (::mkdir(p.c_str(), mode) != 0 && errno != EEXIST) return fileError("mkdir", path, errno);
  return std::nullopt;
}

std::optional<std::string> ReadFile(std::string_view path) {
  const std::string p(path);
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buf[8192];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

std::string ReadFileFirstLine(std::string_view path) {
  const auto content = ReadFile(path);
  if (!content) return "";
  const std::string_view trimmed = TrimSpaceView(*content);
  return std::string(trimmed.substr(0, trimmed.find('\n')));
}

bool FileExists(std::string_view path) {
  struct stat st {};
  return ::stat(std::string(path).c_str(), &st) == 0;
}

}  // namespace korvane
