// Random interface names and address values through the netplan writers (the wizard's
// DHCP and static forms, the shell's address, gateway and DNS drop-ins): for every value
// the programs accept, the YAML keeps the keys and nesting of a known-good rendering of the
// same form, every value stays one scalar, and the interface key reads back as the name.
// Input: form byte, then name, address, gateway, DNS 1 and DNS 2 as FuzzedDataProvider
// strings ("\" ends one, "\\" is a backslash).

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/address.h"
#include "core/appliance_files.h"
#include "core/text.h"

namespace {

using namespace korvane;

struct Values {
  std::string iface, address, gateway, dns1, dns2;
};

enum class Form { kDHCP, kStatic, kAddress, kGateway, kDNS };

std::string render(Form form, const Values& v) {
  switch (form) {
    case Form::kDHCP: return NetplanDHCP(v.iface);
    case Form::kStatic: return NetplanStatic(v.iface, v.address, v.gateway, NetplanDnsList(v.dns1, v.dns2));
    case Form::kAddress: return NetplanAddress(v.iface, v.address);
    case Form::kGateway: return NetplanGateway(v.iface, v.gateway);
    case Form::kDNS: return NetplanDNS(v.iface, NetplanDnsList(v.dns1, v.dns2));
  }
  std::abort();
}

// What the wizard (address text) and the shell (parsed addresses) let through to each form.
bool accepted(Form form, const Values& v) {
  if (v.iface.empty()) return false;  // both take only names of existing interfaces
  const bool dns2Ok = v.dns2.empty();
  switch (form) {
    case Form::kDHCP: return true;
    case Form::kStatic:
      return IsAddressText(v.address) && IsAddressText(v.gateway) && IsAddressText(v.dns1) &&
             (dns2Ok || IsAddressText(v.dns2));
    case Form::kAddress: return ParsePrefix(v.address).has_value();
    case Form::kGateway: return ParseIP(v.gateway).has_value();
    case Form::kDNS: return ParseIP(v.dns1).has_value() && (dns2Ok || ParseIP(v.dns2).has_value());
  }
  return false;
}

// A YAML plain scalar that reads back as exactly this text, in block or flow context.
bool plainScalar(std::string_view s, bool flow) {
  if (s.empty() || s.front() == ' ' || s.back() == ' ' || s.back() == ':') return false;
  constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
  constexpr std::string_view kFlowIndicators = ",[]{}";
  if (kIndicators.find(s.front()) != std::string_view::npos) {
    // In a flow sequence a leading ":" is always the value indicator.
    const bool startsOk = (s.front() == '-' || s.front() == '?' || (s.front() == ':' && !flow)) && s.size() > 1 &&
                          s[1] != ' ' && !(flow && kFlowIndicators.find(s[1]) != std::string_view::npos);
    if (!startsOk) return false;
  }
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c >= 0x7F) return false;
    if (c == ':' && i + 1 < s.size() && s[i + 1] == ' ') return false;
    if (c == '#' && i > 0 && s[i - 1] == ' ') return false;
    if (flow && kFlowIndicators.find(static_cast<char>(c)) != std::string_view::npos) return false;
    if (flow && c == ':' && i + 1 < s.size() && kFlowIndicators.find(s[i + 1]) != std::string_view::npos) return false;
  }
  return true;
}

void appendUTF8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::uint32_t decodeUTF8(std::string_view s, std::size_t i, std::size_t len) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + k])); };
  if (len == 1) return b(0);
  if (len == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if (len == 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

// A character a YAML reader takes into a scalar as it is (printable, and no line break,
// which a double-quoted scalar would fold into a space).
bool yamlKeeps(std::uint32_t cp) {
  return (cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xD7FF && cp != 0x2028 && cp != 0x2029) ||
         (cp >= 0xE000 && cp <= 0xFFFD && cp != 0xFEFF) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text of the double-quoted scalar at the start of s (which it must fill up to `rest`),
// as a YAML reader decodes it; none when it is no such scalar.
std::optional<std::string> unquote(std::string_view s, std::string_view& rest) {
  if (s.empty() || s[0] != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < s.size();) {
    const char c = s[i];
    if (c == '"') {
      rest = s.substr(i + 1);
      return out;
    }
    if (c == '\\') {
      if (i + 1 >= s.size()) return std::nullopt;
      const char e = s[i + 1];
      int digits = 0;
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case '0': out.push_back('\0'); break;
        case 'a': out.push_back('\a'); break;
        case 'b': out.push_back('\b'); break;
        case 't': out.push_back('\t'); break;
        case 'n': out.push_back('\n'); break;
        case 'v': out.push_back('\v'); break;
        case 'f': out.push_back('\f'); break;
        case 'r': out.push_back('\r'); break;
        case 'e': out.push_back('\x1b'); break;
        case ' ': out.push_back(' '); break;
        case 'x': digits = 2; break;
        case 'u': digits = 4; break;
        case 'U': digits = 8; break;
        default: return std::nullopt;
      }
      i += 2;
      if (digits == 0) continue;
      std::uint32_t cp = 0;
      for (int d = 0; d < digits; ++d, ++i) {
        if (i >= s.size() || hexDigit(s[i]) < 0) return std::nullopt;
        cp = cp * 16 + static_cast<std::uint32_t>(hexDigit(s[i]));
      }
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
      appendUTF8(out, cp);
      continue;
    }
    const std::size_t len = UTF8SequenceLength(s, i);
    if (len == 0 || !yamlKeeps(decodeUTF8(s, i, len))) return std::nullopt;
    out.append(s.substr(i, len));
    i += len;
  }
  return std::nullopt;
}

// One line of block YAML as the checks see it.
struct Line {
  std::size_t indent = 0;
  bool item = false;  // starts with "- "
  std::string key;    // empty on a bare item line
  std::string value;  // empty when the key opens a block
};

std::vector<std::string> lines(std::string_view text) {
  if (text.empty() || text.back() != '\n') std::abort();
  std::vector<std::string> out = Split(text.substr(0, text.size() - 1), '\n');
  return out;
}

Line parseLine(std::string_view raw) {
  Line line;
  while (line.indent < raw.size() && raw[line.indent] == ' ') ++line.indent;
  std::string_view rest = raw.substr(line.indent);
  if (rest.starts_with("- ")) {
    line.item = true;
    rest.remove_prefix(2);
  }
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos || (colon + 1 < rest.size() && rest[colon + 1] != ' ')) {
    if (!line.item) std::abort();  // neither a key nor an item
    line.value = std::string(rest);
    return line;
  }
  line.key = std::string(rest.substr(0, colon));
  if (colon + 1 < rest.size()) line.value = std::string(rest.substr(colon + 2));
  return line;
}

// One plain or double-quoted scalar as the text it reads back as.
std::optional<std::string> scalar(std::string_view s, bool flow) {
  std::string_view rest;
  if (const auto quoted = unquote(s, rest)) {
    if (!rest.empty()) return std::nullopt;
    return quoted;
  }
  if (!plainScalar(s, flow)) return std::nullopt;
  return std::string(s);
}

// The value as the list of scalars it holds: one scalar, or a flow sequence of them.
std::optional<std::vector<std::string>> scalars(std::string_view value) {
  if (value.starts_with('[')) {
    if (!value.ends_with(']')) return std::nullopt;
    std::vector<std::string> items;
    for (const auto& item : Split(value.substr(1, value.size() - 2), ',')) {
      const auto text = scalar(TrimSpaceView(item), true);
      if (!text) return std::nullopt;
      items.push_back(*text);
    }
    return items;
  }
  const auto text = scalar(value, false);
  if (!text) return std::nullopt;
  return std::vector<std::string>{*text};
}

// Placeholders, each a single plain scalar, to find each value's place in the reference.
const Values kReference{"eth0", "192.0.2.10/24", "192.0.2.1", "192.0.2.53", "198.51.100.53"};

void checkForm(Form form, const Values& v) {
  if (!accepted(form, v)) return;
  const std::vector<std::string> want = lines(render(form, kReference));
  const std::vector<std::string> got = lines(render(form, v));
  if (got.size() != want.size()) std::abort();
  const auto expected = [&](std::string_view ref) -> std::vector<std::string> {
    if (ref == kReference.address) return {v.address};
    if (ref == kReference.gateway) return {v.gateway};
    if (ref == kReference.dns1) return {v.dns1};
    if (ref == kReference.dns2) return {v.dns2};
    return {std::string(ref)};
  };
  bool sawName = false;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const Line w = parseLine(want[i]);
    if (w.key == kReference.iface) {
      // "    <name>:" with the name as one plain or double-quoted scalar that reads back.
      sawName = true;
      const std::string_view line = got[i];
      const std::string_view prefix = std::string_view(want[i]).substr(0, w.indent);
      if (!line.starts_with(prefix) || !line.ends_with(':')) std::abort();
      const std::string_view key = line.substr(prefix.size(), line.size() - prefix.size() - 1);
      std::string_view rest;
      const auto quoted = unquote(key, rest);
      if (quoted) {
        if (!rest.empty()) std::abort();
        // YAML holds no bytes that are no UTF-8; only a valid name can read back exactly.
        if (IsValidUTF8(v.iface) && *quoted != v.iface) std::abort();
      } else if (!plainScalar(key, false) || key != v.iface) {
        std::abort();
      }
      continue;
    }
    const Line g = parseLine(got[i]);
    if (g.indent != w.indent || g.item != w.item || g.key != w.key) std::abort();
    if (w.value.empty()) {
      if (!g.value.empty()) std::abort();
      continue;
    }
    const auto wantItems = scalars(w.value);
    const auto gotItems = scalars(g.value);
    if (!wantItems || !gotItems) std::abort();
    std::vector<std::string> expectedItems;
    for (const auto& item : *wantItems) {
      if (item == kReference.dns2 && v.dns2.empty()) continue;  // the second server is optional
      for (auto& e : expected(item)) expectedItems.push_back(std::move(e));
    }
    if (*gotItems != expectedItems) std::abort();
  }
  if (!sawName) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::uint8_t forms = in.ConsumeIntegral<std::uint8_t>();
  Values v;
  v.iface = in.ConsumeRandomLengthString(64);
  v.address = in.ConsumeRandomLengthString(64);
  v.gateway = in.ConsumeRandomLengthString(64);
  v.dns1 = in.ConsumeRandomLengthString(64);
  v.dns2 = in.ConsumeRandomLengthString(64);
  // Every form by default; a set bit leaves one out, so the fuzzer can single one out.
  for (int f = 0; f < 5; ++f) {
    if ((forms & (1u << f)) == 0) checkForm(static_cast<Form>(f), v);
  }
  return 0;
}
