#pragma once
// The one reader of input lines: answers to questions on standard input, the password
// prompt on the terminal and a scripted session from a pipe all take their lines here.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace korvane {

// The longest line a question or the password prompt accepts, in bytes. A longer line
// is still read up to its line feed, so the next read starts on the next line.
inline constexpr std::size_t kMaxLineBytes = 65536;
// A session's command lines from a pipe have no limit of their own.
inline constexpr std::size_t kNoLineLimit = SIZE_MAX;

// A byte source returns the next byte (0 to 255), kSourceEnd at end of input, or any
// other negative code of its own that stops the read (an interrupt, a read error).
inline constexpr int kSourceEnd = -1;
using ByteSource = std::function<int()>;

enum class LineEnd {
  kLine,        // a line feed ended the line, or end of input after at least one byte
  kTooLong,     // the line had more than `limit` bytes; its text is dropped
  kEndOfInput,  // end of input before any byte
  kStopped,     // the source stopped the read with its own code; the partial line is dropped
};

struct LineRead {
  LineEnd end = LineEnd::kEndOfInput;
  std::string line;  // without the line feed; empty unless end is kLine
  int stopCode = 0;  // the source's code when end is kStopped
};

// Reads one line byte by byte, so nothing after its line feed is taken from the source.
// A carriage return is an ordinary byte: before the line feed it stays in the line.
// With `secret` the line grows without leaving copies and dropped text is wiped.
LineRead ReadLineFrom(const ByteSource& next, std::size_t limit = kMaxLineBytes, bool secret = false);

}  // namespace korvane
