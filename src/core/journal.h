#pragma once
// The audit trail: structured entries to journald through its native socket. A send
// never blocks and never fails its caller; without a journal nothing happens at all.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace korvane::journal {

// syslog's levels, as journald's PRIORITY field takes them.
enum class Priority { Error = 3, Warning = 4, Info = 6 };

struct Field {
  std::string name;  // upper-case ASCII, digits and "_"
  std::string value;
};

// How a recorded action ended: KORVANE_RESULT, and KORVANE_ERROR when it failed.
enum class Result { Ok, Declined, Failed };

struct Entry {
  std::string_view identifier{};  // SYSLOG_IDENTIFIER: the program
  std::string_view event{};       // KORVANE_EVENT
  Priority priority = Priority::Info;
  std::string message{};        // one German line
  std::vector<Field> fields{};  // the event's own KORVANE_* fields
};

// The entry's KORVANE_RESULT (and KORVANE_ERROR) and the priority that goes with it:
// warning for a declined question, err for a failure.
void SetResult(Entry& entry, Result result, const Status& error = std::nullopt);

// The error text squeezed into one line for MESSAGE.
std::string OneLine(std::string_view text);

// Who and where, read once per process: KORVANE_USER (the real user), KORVANE_SUDO_USER,
// KORVANE_UID, KORVANE_TTY ("-" without a terminal) and KORVANE_REMOTE (SSH client).
const std::vector<Field>& CallerFields();

// "Benutzer root, Terminal /dev/pts/0, Adresse 192.0.2.7", for a MESSAGE's end.
std::string CallerText();

// The MESSAGE: `message`, then the caller in brackets.
std::string WithCaller(std::string_view message);

// The longest value an entry carries: a longer one is cut and ends in
// " ... [gekürzt, N Bytes]" with its full length, so every entry fits one datagram.
inline constexpr std::size_t kMaxValueBytes = 8 * 1024;

// journald's native datagram: "NAME=value\n", or for a value holding a line feed
// "NAME\n", its length as 64-bit little-endian, the value and "\n". Every value passes
// the terminal-safe filter first, since `journalctl` shows it on a terminal, and then
// the cap above.
std::string Encode(const Entry& entry, const std::vector<Field>& caller);

// Sends the entry with the caller's fields to journald.
void Send(const Entry& entry);

// One datagram to the socket at `path`, without waiting: false when it was not taken
// (no socket, a full buffer, too large).
bool SendDatagram(std::string_view path, std::string_view datagram);

}  // namespace korvane::journal
