// Random field values through the keepalived template: every configuration the check
// accepts gives a file with exactly the blocks and keys of a known-good one, line for line.
// Input: role, interface, local IP, peer IP, password, VIP address and prefix as
// FuzzedDataProvider strings ("\" ends one, "\\" is a backslash), the priority from the end.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/appliance_files.h"

namespace {

using korvane::KeepalivedConfig;

// What keepalived's reader makes of one line: its words (split at blanks) and the block
// depth before the line.
struct Line {
  std::vector<std::string> words;
  int depth = 0;
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<Line> readLines(std::string_view text) {
  std::vector<Line> lines;
  int depth = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) std::abort();  // the file ends with a line feed
    Line line;
    line.depth = depth;
    std::string word;
    for (const char c : text.substr(0, end)) {
      if (blank(c)) {
        if (!word.empty()) line.words.push_back(std::move(word));
        word.clear();
      } else {
        word.push_back(c);
      }
    }
    if (!word.empty()) line.words.push_back(std::move(word));
    for (const auto& w : line.words) {
      if (w == "{") ++depth;
      if (w == "}") --depth;
      if (depth < 0) std::abort();
    }
    lines.push_back(std::move(line));
    text.remove_prefix(end + 1);
  }
  if (depth != 0) std::abort();
  return lines;
}

// Bytes keepalived gives a meaning inside a line; the template's own count of each must stay.
constexpr std::string_view kSpecial = "{}\"'#!\\";

std::size_t count(std::string_view text, char c) {
  std::size_t n = 0;
  for (const char x : text) n += x == c ? 1 : 0;
  return n;
}

KeepalivedConfig knownGood() {
  KeepalivedConfig c;
  c.role = "MASTER";
  c.interface = "eth0";
  c.priority = 200;
  c.localIP = "192.0.2.10";
  c.peerIP = "192.0.2.11";
  c.password = "Secr3t";
  c.vipAddress = "192.0.2.100";
  c.vipPrefix = "24";
  return c;
}

struct Reference {
  std::string text;
  std::vector<Line> lines;
  std::size_t authPassLine = 0;
  std::size_t vipBlockLine = 0;
  std::vector<bool> startsWithValue;  // a line that is one value, no key (peer, VIP)
};

Reference makeReference() {
  Reference ref;
  ref.text = korvane::FormatKeepalivedConf(knownGood());
  ref.lines = readLines(ref.text);
  const KeepalivedConfig good = knownGood();
  for (const auto& line : ref.lines) {
    const bool value = !line.words.empty() &&
                       (line.words[0] == good.peerIP || line.words[0] == good.vipAddress + "/" + good.vipPrefix);
    ref.startsWithValue.push_back(value);
  }
  std::size_t authPass = 0;
  std::size_t vipBlock = 0;
  for (std::size_t i = 0; i < ref.lines.size(); ++i) {
    const auto& words = ref.lines[i].words;
    if (words.empty()) continue;
    if (words[0] == "auth_pass") {
      ++authPass;
      ref.authPassLine = i;
    }
    if (words[0] == "virtual_ipaddress") {
      ++vipBlock;
      ref.vipBlockLine = i;
    }
  }
  // The reference itself must be what the checks below take for granted.
  if (authPass != 1 || vipBlock != 1 || ref.vipBlockLine + 2 >= ref.lines.size()) std::abort();
  if (ref.lines[ref.vipBlockLine + 2].words != std::vector<std::string>{"}"}) std::abort();
  return ref;
}

void checkStructure(const Reference& ref, const KeepalivedConfig& config, std::string_view text) {
  const std::vector<Line> lines = readLines(text);
  if (lines.size() != ref.lines.size()) std::abort();
  std::size_t authPass = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& got = lines[i];
    const auto& want = ref.lines[i];
    if (got.depth != want.depth) std::abort();
    // The empty local address leaves its key alone on the line; otherwise word for word.
    const bool emptyLocal = config.localIP.empty() && !want.words.empty() && want.words[0] == "unicast_src_ip";
    if (got.words.size() != want.words.size() - (emptyLocal ? 1 : 0)) std::abort();
    // Keys (and the lone braces) word for word; only the values may differ.
    if (!got.words.empty() && !ref.startsWithValue[i] && got.words[0] != want.words[0]) std::abort();
    // A value line inside a block (peer, VIP) holds an address keepalived reads as such, never a key.
    if (!got.words.empty() && !ref.startsWithValue[i] && got.words[0] == "auth_pass") ++authPass;
  }
  if (authPass != 1) std::abort();
  if (lines[ref.authPassLine].words[1] != config.password) std::abort();
  // The address block: its opening line, exactly one address (the VIP), its closing brace.
  if (lines[ref.vipBlockLine].words != ref.lines[ref.vipBlockLine].words) std::abort();
  if (lines[ref.vipBlockLine + 1].words != std::vector<std::string>{config.vipAddress + "/" + config.vipPrefix}) {
    std::abort();
  }
  if (lines[ref.vipBlockLine + 2].words != std::vector<std::string>{"}"}) std::abort();
  for (const char c : kSpecial) {
    if (count(text, c) != count(ref.text, c)) std::abort();
  }
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\n') std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Reference ref = makeReference();
  FuzzedDataProvider in(data, size);
  KeepalivedConfig config;
  config.role = in.ConsumeRandomLengthString(64);
  config.interface = in.ConsumeRandomLengthString(64);
  config.localIP = in.ConsumeRandomLengthString(64);
  config.peerIP = in.ConsumeRandomLengthString(64);
  config.password = in.ConsumeRandomLengthString(64);
  config.vipAddress = in.ConsumeRandomLengthString(64);
  config.vipPrefix = in.ConsumeRandomLengthString(16);
  config.priority = in.ConsumeIntegral<int>();
  const std::string text = korvane::FormatKeepalivedConf(config);
  if (korvane::CheckKeepalivedConfig(config)) return 0;
  checkStructure(ref, config, text);
  return 0;
}
