#include "core/journal.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/fd.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/text.h"

namespace korvane::journal {
namespace {

std::string_view resultWord(Result result) {
  switch (result) {
    case Result::Ok: return "ok";
    case Result::Declined: return "declined";
    case Result::Failed: return "failed";
  }
  return "failed";
}

// The local account's name straight from the passwd file: the NSS lookup costs the shell's
// start some 50 µs (nsswitch.conf, modules), more than all the rest of the journal. Read
// in place, since splitting every line into strings cost another 10 µs.
std::string localUserName(uid_t uid) {
  const std::string id = std::to_string(uid);
  const std::string content = ReadFile(paths::kPasswd).value_or("");
  std::string_view rest = content;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    // name:password:uid:...
    const std::size_t nameEnd = line.find(':');
    const std::size_t uidStart = nameEnd == std::string_view::npos ? nameEnd : line.find(':', nameEnd + 1);
    if (nameEnd == 0 || uidStart == std::string_view::npos) continue;
    if (line.substr(uidStart + 1, line.find(':', uidStart + 1) - uidStart - 1) == id) {
      return std::string(line.substr(0, nameEnd));
    }
  }
  return "";
}

// Accounts from elsewhere (a directory service) through NSS; the number when there is no name.
std::string realUserName(uid_t uid) {
  if (std::string local = localUserName(uid); !local.empty()) return local;
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[1024];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->pw_name;
  return std::to_string(uid);
}

std::string terminalName() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    char name[256];
    if (::ttyname_r(fd, name, sizeof name) == 0) return name;
  }
  return "-";
}

// SSH_CONNECTION is "client port server port"; the client is the first word.
std::string remoteAddress() {
  const char* connection = std::getenv("SSH_CONNECTION");
  if (connection == nullptr) return "";
  const std::string_view text = connection;
  return std::string(text.substr(0, text.find(' ')));
}

std::vector<Field> readCaller() {
  const uid_t uid = ::getuid();
  std::vector<Field> fields;
  fields.push_back({"KORVANE_USER", realUserName(uid)});
  if (const char* sudoUser = std::getenv("SUDO_USER")) fields.push_back({"KORVANE_SUDO_USER", sudoUser});
  fields.push_back({"KORVANE_UID", std::to_string(uid)});
  fields.push_back({"KORVANE_TTY", terminalName()});
  if (std::string remote = remoteAddress(); !remote.empty()) fields.push_back({"KORVANE_REMOTE", std::move(remote)});
  return fields;
}

std::string_view fieldValue(const std::vector<Field>& fields, std::string_view name) {
  for (const Field& field : fields) {
    if (field.name == name) return field.value;
  }
  return "";
}

// The whole datagram must fit the socket's send buffer (some 200 KiB), or the entry is
// lost: a longer value is cut at a character's start and says how long it was.
std::string capped(std::string value, std::size_t limit = kMaxValueBytes) {
  if (value.size() <= limit) return value;
  const std::string marker = " ... [gekürzt, " + std::to_string(value.size()) + " Bytes]";
  std::size_t cut = limit - std::min(limit, marker.size());
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
  value.resize(cut);
  return value + marker;
}

void appendField(std::string& out, std::string_view name, std::string_view rawValue) {
  const std::string value = capped(Printable(rawValue));
  out.append(name);
  if (value.find('\n') == std::string::npos) {
    out.append("=").append(value).append("\n");
    return;
  }
  out.append("\n");
  std::uint64_t size = value.size();
  for (int byte = 0; byte < 8; ++byte, size >>= 8) out.push_back(static_cast<char>(size & 0xff));
  out.append(value).append("\n");
}

// One socket for all of the process's entries, made at the first: a socket per entry
// cost the shell's start measurably. Unconnected, so each datagram names its path.
int entrySocket() {
  static const Fd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  return socket.get();
}

}  // namespace

void SetResult(Entry& entry, Result result, const Status& error) {
  entry.priority = result == Result::Failed     ? Priority::Error
                   : result == Result::Declined ? Priority::Warning
                                                : Priority::Info;
  entry.fields.push_back({"KORVANE_RESULT", std::string(resultWord(result))});
  if (result == Result::Failed && error) entry.fields.push_back({"KORVANE_ERROR", error->message});
}

std::string OneLine(std::string_view text) {
  std::string out;
  for (const std::string& line : Split(text, '\n')) {
    const std::string trimmed = TrimSpace(line);
    if (trimmed.empty()) continue;
    if (!out.empty()) out += " ";
    out += trimmed;
  }
  return out;
}

const std::vector<Field>& CallerFields() {
  static const std::vector<Field> fields = readCaller();
  return fields;
}

std::string CallerText() {
  const std::vector<Field>& caller = CallerFields();
  std::string text = "Benutzer " + std::string(fieldValue(caller, "KORVANE_USER"));
  if (const std::string_view sudo = fieldValue(caller, "KORVANE_SUDO_USER"); !sudo.empty()) {
    text += " (sudo von " + std::string(sudo) + ")";
  }
  text += ", Terminal " + std::string(fieldValue(caller, "KORVANE_TTY"));
  if (const std::string_view remote = fieldValue(caller, "KORVANE_REMOTE"); !remote.empty()) {
    text += ", Adresse " + std::string(remote);
  }
  return text;
}

std::string WithCaller(std::string_view message) {
  // Cut before the caller, so that a long message still names who and where.
  const std::string caller = " (" + CallerText() + ")";
  return capped(std::string(message), kMaxValueBytes - std::min(kMaxValueBytes / 2, caller.size())) + caller;
}

std::string Encode(const Entry& entry, const std::vector<Field>& caller) {
  std::string out;
  out.reserve(512);
  appendField(out, "MESSAGE", entry.message);
  appendField(out, "PRIORITY", std::to_string(static_cast<int>(entry.priority)));
  appendField(out, "SYSLOG_IDENTIFIER", entry.identifier);
  appendField(out, "KORVANE_EVENT", entry.event);
  for (const Field& field : entry.fields) appendField(out, field.name, field.value);
  for (const Field& field : caller) appendField(out, field.name, field.value);
  return out;
}

void Send(const Entry& entry) { (void)SendDatagram(paths::kJournalSocket, Encode(entry, CallerFields())); }

bool SendDatagram(std::string_view path, std::string_view datagram) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  // Non-blocking: a journal that does not keep up loses the entry, the command waits for nothing.
  const int socket = entrySocket();
  if (socket < 0) return false;
  ssize_t sent;
  do {
    sent = ::sendto(socket, datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                    reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(datagram.size());
}

}  // namespace korvane::journal
