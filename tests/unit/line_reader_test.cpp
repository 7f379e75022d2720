// The one line reader: where a line ends, the limit, end of input and stops.

#include "core/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

// Hands out the bytes, then the given end (kSourceEnd or a stop code of its own).
class Bytes {
 public:
  // The end is an int of its own beside the bytes. The stop codes used below are negative, so they
  // cannot be mistaken for a byte from 0 to 255.
  explicit Bytes(std::string bytes, int end = kSourceEnd) : bytes_(std::move(bytes)), end_(end) {}
  ByteSource source() {
    // Without the cast a byte 0xff would come out as -1 where char is signed and look like an end
    // code. The lambda keeps a pointer to this object, which must outlive the source. Once the
    // bytes are used up it returns the end on each further call.
    return [this] { return pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_++]) : end_; };
  }
  // Shows what the reader left behind, and so whether it took more than its own line. pos_ stops
  // at the size, where substr still gives an empty string.
  std::string rest() const { return bytes_.substr(pos_); }

 private:
  std::string bytes_;
  int end_;
  std::size_t pos_ = 0;
};

TEST(LineReader, EndsOfALine) {
  struct Case {
    std::string name;
    std::string input;
    int end;
    LineEnd wantEnd;
    std::string wantLine;
    std::string wantRest;
  };
  // The limit counts the line without its feed: exactly kMaxLineBytes bytes pass, one more gives
  // kTooLong with an empty line. The long line is still read up to its feed, so the next read
  // starts at "next" and not in the middle of it.
  const std::string longest(kMaxLineBytes, 'x');
  const Case cases[] = {
      {"line feed", "ja\nnein\n", kSourceEnd, LineEnd::kLine, "ja", "nein\n"},
      {"empty line", "\nnein\n", kSourceEnd, LineEnd::kLine, "", "nein\n"},
      {"carriage return stays", "ja\r\nnein", kSourceEnd, LineEnd::kLine, "ja\r", "nein"},
      {"last line without feed", "ja", kSourceEnd, LineEnd::kLine, "ja", ""},
      {"nothing left", "", kSourceEnd, LineEnd::kEndOfInput, "", ""},
      {"bytes kept as they are", std::string("a\0\xff b\t", 6) + "\n", kSourceEnd, LineEnd::kLine,
       std::string("a\0\xff b\t", 6), ""},
      {"exactly the limit", longest + "\nnext", kSourceEnd, LineEnd::kLine, longest, "next"},
      {"one byte over is consumed to its feed", longest + "y\nnext", kSourceEnd, LineEnd::kTooLong, "", "next"},
      {"over the limit up to end of input", longest + "yz", kSourceEnd, LineEnd::kTooLong, "", ""},
      {"stopped mid-line drops the part", "hal", -3, LineEnd::kStopped, "", ""},
      {"stopped before a byte", "", -2, LineEnd::kStopped, "", ""},
  };
  // A secret read must give the same line, end and remaining bytes as a plain one, so the whole
  // table runs twice.
  for (const bool secret : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + (secret ? " (secret)" : ""));
      Bytes in(c.input, c.end);
      const LineRead read = ReadLineFrom(in.source(), kMaxLineBytes, secret);
      EXPECT_EQ(read.end, c.wantEnd);
      EXPECT_EQ(read.line, c.wantLine);
      // The source's own code is handed on only for a stop; the other ends leave it at 0.
      EXPECT_EQ(read.stopCode, c.wantEnd == LineEnd::kStopped ? c.end : 0);
      EXPECT_EQ(in.rest(), c.wantRest);
    }
  }
}

// A limit of 0 still accepts an empty line, since the feed is not counted. kNoLineLimit lets
// through a line three times the usual limit.
TEST(LineReader, LimitIsTheCallersOwn) {
  struct Case {
    std::size_t limit;
    std::string input;
    LineEnd wantEnd;
    std::string wantLine;
  };
  const std::string huge(3 * kMaxLineBytes, 'c');
  const Case cases[] = {
      {3, "abc\n", LineEnd::kLine, "abc"},
      {3, "abcd\n", LineEnd::kTooLong, ""},
      {0, "\n", LineEnd::kLine, ""},
      {0, "a\n", LineEnd::kTooLong, ""},
      {kNoLineLimit, huge + "\n", LineEnd::kLine, huge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    Bytes in(c.input);
    const LineRead read = ReadLineFrom(in.source(), c.limit);
    EXPECT_EQ(read.end, c.wantEnd);
    EXPECT_EQ(read.line, c.wantLine);
  }
}

TEST(LineReader, SuccessiveLinesFromOneSource) {
  Bytes in("eins\n\nzwei\r\ndrei");
  std::vector<std::string> lines;
  while (true) {
    const LineRead read = ReadLineFrom(in.source());
    // "drei" has no feed and still comes back as a line; only the read after it finds nothing and
    // reports the end. An empty line is kLine too, so a caller must test the end and not whether
    // the text is empty.
    if (read.end != LineEnd::kLine) {
      EXPECT_EQ(read.end, LineEnd::kEndOfInput);
      break;
    }
    lines.push_back(read.line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"eins", "", "zwei\r", "drei"}));
}

}  // namespace
}  // namespace korvane
