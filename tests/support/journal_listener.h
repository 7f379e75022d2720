#pragma once
// A stand-in for journald's native socket: binds the fixed path (the sandbox's /run is
// its own), takes the datagrams and decodes both forms of the protocol.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::testing {

// One entry's fields by name.
using JournalFields = std::map<std::string, std::string>;

// "NAME=value\n" or "NAME\n" + 64-bit little-endian length + value + "\n"; none when a
// datagram breaks either form or names a field twice.
inline std::optional<JournalFields> DecodeJournalDatagram(std::string_view data) {
  JournalFields fields;
  while (!data.empty()) {
    const std::size_t lineEnd = data.find('\n');
    if (lineEnd == std::string_view::npos) return std::nullopt;
    const std::size_t equals = data.substr(0, lineEnd).find('=');
    std::string name;
    std::string value;
    if (equals != std::string_view::npos) {
      name = data.substr(0, equals);
      value = data.substr(equals + 1, lineEnd - equals - 1);
      data.remove_prefix(lineEnd + 1);
    } else {
      name = data.substr(0, lineEnd);
      data.remove_prefix(lineEnd + 1);
      if (data.size() < 8) return std::nullopt;
      std::uint64_t size = 0;
      for (int byte = 7; byte >= 0; --byte) size = (size << 8) | static_cast<unsigned char>(data[byte]);
      data.remove_prefix(8);
      if (data.size() < size + 1 || data[size] != '\n') return std::nullopt;
      value = data.substr(0, size);
      data.remove_prefix(size + 1);
    }
    if (name.empty() || !fields.emplace(std::move(name), std::move(value)).second) return std::nullopt;
  }
  return fields;
}

class JournalListener {
 public:
  static constexpr const char* kPath = "/run/systemd/journal/socket";

  JournalListener() {
    std::filesystem::create_directories(std::filesystem::path(kPath).parent_path());
    std::filesystem::remove(kPath);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_un address = socketAddress();
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
             ::chmod(kPath, 0666) == 0;
  }
  ~JournalListener() {
    if (fd_ >= 0) ::close(fd_);
    std::filesystem::remove(kPath);
  }
  JournalListener(const JournalListener&) = delete;
  JournalListener& operator=(const JournalListener&) = delete;

  bool bound() const { return bound_; }

  // Every datagram that arrived since the last call, in order.
  std::vector<std::string> datagrams() {
    std::vector<std::string> out;
    std::string buffer(1 << 20, '\0');
    while (true) {
      const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
      if (n < 0) break;
      out.emplace_back(buffer.data(), static_cast<std::size_t>(n));
    }
    return out;
  }

  // The same, decoded; a datagram that does not decode gives an entry with only "<malformed>".
  std::vector<JournalFields> entries() {
    std::vector<JournalFields> out;
    for (const std::string& datagram : datagrams()) {
      out.push_back(DecodeJournalDatagram(datagram).value_or(JournalFields{{"<malformed>", datagram}}));
    }
    return out;
  }

  // Sends to itself until the socket takes no more, as a journal that stopped reading.
  // One sender runs out of its own send buffer first, so fresh senders go on until even
  // a fresh one is refused. True when the socket is full.
  bool fill() {
    const sockaddr_un address = socketAddress();
    const std::string filler(64, 'x');
    for (int senders = 0; senders < 1000; ++senders) {
      const int sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      int sent = 0;
      while (::sendto(sender, filler.data(), filler.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                      sizeof address) > 0) {
        ++sent;
      }
      ::close(sender);
      if (sent == 0) return true;
    }
    return false;
  }

 private:
  static sockaddr_un socketAddress() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, kPath, sizeof address.sun_path - 1);
    return address;
  }

  int fd_ = -1;
  bool bound_ = false;
};

}  // namespace korvane::testing
