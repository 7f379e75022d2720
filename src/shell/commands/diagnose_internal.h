#pragma once
// The parts of the diagnose checks that take values and return values: word checks,
// argument lists, the reading of `ss` listings and the speed figure. The entry
// functions in diagnose.h put them together with the child programs.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::commands::diagnose {

// ---- Operator words ---------------------------------------------------------------

// Optional sign and one or more decimal digits, as ping's count is passed on as typed.
bool isCountWord(std::string_view word);

// A host, domain or server word that a child program would read as one of its options.
bool looksLikeOption(std::string_view word);

// A domain that dig would read as a query option ("+...") or a server ("@...") too.
bool unsafeDomainWord(std::string_view word);

// Why a lookup printed no address, from the header of a second `dig +noall +comments`
// run (its "status:" and "ANSWER:"): none when the answer held records, which the
// first run has printed already.
std::optional<std::string> emptyAnswerReason(std::string_view digHeader, std::string_view domain,
                                             std::string_view server);
// The reason when the server sent no reply at all.
std::string noReplyReason(std::string_view server);

// A child program and its argument list.
struct Invocation {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const Invocation&) const = default;
};

// tcpdump (through `sudo -n` when not root) capturing on `interface`; the filter's
// words follow "--", so none of them can become an option of tcpdump.
Invocation tcpdumpInvocation(const std::string& interface, std::string_view filter, bool root);

// ---- Port test ----------------------------------------------------------------------

// A port number or a TCP service name from the services database; nothing when the
// text is neither (or a number above 65535).
std::optional<std::uint16_t> resolvePort(std::string_view text);

// Opens and at once closes a TCP connection to host (address or name) and port,
// giving up when `limit` has passed; false when the host cannot be resolved.
bool tcpConnects(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit);

// The lines of an `ss -tlnp` listing that hold ":<port> ", ready for the terminal.
std::vector<std::string> listenerLines(std::string_view listing, std::uint16_t port);

// ---- Connection tables ------------------------------------------------------------

// The text from the field with the given index (fields split at runs of white space)
// to the end of the line, trimmed; empty when the line has fewer fields.
std::string fieldsFrom(std::string_view line, std::size_t index);

// One row of the listening table: from "State Recv-Q Send-Q Local Peer [Process]".
struct ListeningRow {
  std::string state;
  std::string local;
  std::string process;
};
// One row of the established table: from "Recv-Q Send-Q Local Peer [Process]".
struct EstablishedRow {
  std::string local;
  std::string peer;
  std::string process;
};

// Nothing for a line with fewer than four fields.
std::optional<ListeningRow> parseListeningLine(std::string_view line);
std::optional<EstablishedRow> parseEstablishedLine(std::string_view line);

// The whole table: bold title, heading row, rule, the rows of the listing lines that
// contain `filter`, and the closing empty line.
std::string renderListeningTable(std::string_view listing, std::string_view filter);
std::string renderEstablishedTable(std::string_view listing, std::string_view filter);

// ---- Speed test -----------------------------------------------------------------------

// The build's download for the speed test.
std::string_view speedTestURL();

// The fixed `bash -c` line that downloads `url` and prints curl's average speed.
std::string speedTestCommandLine(std::string_view url);

// curl's bytes per second; nothing unless the trimmed text is one finite number.
std::optional<double> parseSpeed(std::string_view text);

// Bytes per second as megabits per second with one decimal, as in "100.0".
std::string formatMbps(double bytesPerSecond);

}  // namespace korvane::commands::diagnose
