/*
 * Gathers a source's bytes into one line until a line feed, end of input or a stop code; abandoned
 * text is cleared, or wiped when secret.
 */
#include "core/line_reader.h"

#include "core/secret.h"

namespace korvane {
namespace {

LineRead dropped(std::string& line, bool secret, LineEnd end, int stopCode) {
  if (secret) {
    Wipe(line);
  } else {
    line.clear();
  }
  return LineRead{end, std::string(), stopCode};
}

}  // namespace

LineRead ReadLineFrom(const ByteSource& next, std::size_t limit, bool secret) {
  std::string line;
  bool tooLong = false;
  while (true) {
    const int c = next();
    if (c == '\n') break;
    if (c == kSourceEnd) {
      // Tested before emptiness: with limit 0 the line is still empty although bytes were read.
      if (tooLong) return dropped(line, secret, LineEnd::kTooLong, 0);
      if (line.empty()) return LineRead{LineEnd::kEndOfInput, std::string(), 0};
      break;
    }
    // kSourceEnd is negative too, so it must be handled before this.
    if (c < 0) return dropped(line, secret, LineEnd::kStopped, c);
    if (tooLong) continue;
    // With limit 3, "abc" passes and the fourth byte of "abcd" makes it too long.
    if (line.size() >= limit) {
      tooLong = true;
      continue;
    }
    if (secret) {
      AppendWiping(line, static_cast<char>(c));
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  if (tooLong) return dropped(line, secret, LineEnd::kTooLong, 0);
  LineRead read{LineEnd::kLine, std::move(line), 0};
  if (secret) Wipe(line);  // a short line's bytes stay behind in the moved-from buffer
  return read;
}

}  // namespace korvane
