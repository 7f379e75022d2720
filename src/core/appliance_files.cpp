/*
 * Builds, checks, writes and reads back the role file, the keepalived configuration, the netplan
 * files and the host name files. Text comes from fixed templates whose %s places are filled in
 * order, and values are checked or quoted before they reach a file that could read them as syntax.
 * The writers for keepalived and the host name refuse bad values before touching the disk. Several
 * readers and rewriters match the exact wording of the templates, so both sides have to change
 * together.
 */
#include "core/appliance_files.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "core/files.h"
#include "core/hostname.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/units.h"

namespace korvane {
namespace {

// The keys repeat kRoleKey, kLocalIPKey and kPeerIPsKey from the header, so a rename has to cover
// both places.
constexpr std::string_view kRoleTemplate = "HA_ROLE=%s\nHA_LOCAL_IP=%s\nHA_PEER_IPS=%s\n";

// The nine places match the order of values in FormatKeepalivedConf. DemoteKeepalivedConf looks
// for the "state" and "priority" wording and KeepalivedVirtualAddresses for the line
// "virtual_ipaddress {", so even a changed blank would make them miss.
constexpr std::string_view kKeepalivedTemplate =
    "global_defs {\n"
    "    router_id KORVANE_%s\n"
    "    script_user root\n"
    "    enable_script_security\n"
    "}\n"
    "\n"
    "vrrp_instance VI_1 {\n"
    "    state %s\n"
    "    interface %s\n"
    "    virtual_router_id 51\n"
    "    priority %s\n"
    "    advert_int 1\n"
    "    nopreempt\n"
    "\n"
    "    unicast_src_ip %s\n"
    "    unicast_peer {\n"
    "        %s\n"
    "    }\n"
    "\n"
    "    authentication {\n"
    "        auth_type PASS\n"
    "        auth_pass %s\n"
    "    }\n"
    "\n"
    "    virtual_ipaddress {\n"
    "        %s/%s\n"
    "    }\n"
    "}\n";

// The interface key is indented by four blanks and the bodies below by six, which is what places
// them under that interface in YAML.
constexpr std::string_view kNetplanHead = "network:\n  version: 2\n  ethernets:\n    %s:\n";

constexpr std::string_view kNetplanDHCPBody = "      dhcp4: true\n      dhcp6: false\n";

constexpr std::string_view kNetplanStaticBody =
    "      addresses:\n"
    "        - %s\n"
    "      routes:\n"
    "        - to: default\n"
    "          via: %s\n"
    "      nameservers:\n"
    "        addresses: [%s]\n"
    "      dhcp4: false\n"
    "      dhcp6: false\n";

// These three bodies carry just the keys of their own setting, because netplan merges the files of
// its directory.
constexpr std::string_view kNetplanAddressBody = "      addresses:\n        - %s\n      dhcp4: false\n";
constexpr std::string_view kNetplanGatewayBody = "      routes:\n        - to: default\n          via: %s\n";
constexpr std::string_view kNetplanDNSBody = "      nameservers:\n        addresses: [%s]\n";

constexpr std::string_view kHostsEntryPrefix = "127.0.1.1";

// A priority as the template writes it, one blank after the keyword; the failover edits it.
std::string priorityLine(int priority) { return "priority " + std::to_string(priority); }

// The interface name is quoted here if needed; the body values must already be valid YAML scalars
// when they are passed in.
std::string netplanFile(std::string_view iface, std::string_view bodyTemplate,
                        std::initializer_list<std::string_view> values) {
  return FillTemplate(kNetplanHead, {NetplanInterfaceKey(iface)}) + FillTemplate(bodyTemplate, values);
}

// Plain ASCII ranges, independent of the locale: a name with an umlaut is not plain and gets
// quoted.
bool plainYamlKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-';
}

void appendHexEscape(std::string& out, char kind, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('\\');
  out.push_back(kind);
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xF]);
}

// U+2028, U+2029, U+FEFF, U+FFFE and U+FFFF as UTF-8.
bool yamlEscapedBMP(std::string_view seq) {
  return seq == "\u2028" || seq == "\u2029" || seq == "\uFEFF" || seq == "\xEF\xBF\xBE" || seq == "\xEF\xBF\xBF";
}

// YAML double-quoted scalar; controls escaped, and a byte that is no UTF-8 (which YAML
// cannot hold) escaped as \xNN too, so the text stays one scalar whatever it holds.
std::string yamlDoubleQuoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t len = UTF8SequenceLength(text, i);
    if (byte == '"' || byte == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(byte));
    } else if (len == 0 || byte < 0x20 || byte == 0x7F) {
      appendHexEscape(out, 'x', byte, 2);
      // The sequence length can be 0 here, so the step is one byte; adding the length instead
      // would loop forever.
      i += 1;
      continue;
    } else if (len == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // After the lead byte 0xC2 the second byte equals the code point: C2 85 is U+0085.
      appendHexEscape(out, 'u', static_cast<unsigned char>(text[i + 1]), 4);  // C1 control
    } else if (len == 3 && yamlEscapedBMP(text.substr(i, 3))) {
      // A line or paragraph separator would be folded, the others are no YAML text.
      const auto c = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(text[i + k])); };
      appendHexEscape(out, 'u', ((c(0) & 0x0F) << 12) | ((c(1) & 0x3F) << 6) | (c(2) & 0x3F), 4);
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

// An address as a YAML scalar: as it is, or double-quoted where a ":" at its start or end
// would be read as a mapping indicator (IPv6 such as "::1" or "fe80::").
std::string yamlAddress(std::string_view value) {
  // A colon inside, as in "fe80::1", is harmless in a plain scalar because no blank follows it.
  const bool plain = !value.starts_with(':') && !value.ends_with(':');
  return plain ? std::string(value) : yamlDoubleQuoted(value);
}

// The items of a "dns1, dns2" list, each as a YAML scalar.
std::string yamlAddressList(std::string_view list) {
  std::vector<std::string> items;
  for (const auto& item : Split(list, ',')) items.push_back(yamlAddress(TrimSpaceView(item)));
  return Join(items, ", ");
}

// Takes an unsigned char so that bytes from 0x80 up, the parts of non-ASCII letters, pass; as
// negative values of a signed char they would fall under the first test.
bool keepalivedWordChar(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return false;
  return std::string_view("\"'{}#!\\").find(static_cast<char>(c)) == std::string_view::npos;
}

std::optional<Error> refuseNonHostName(std::string_view name) {
  if (IsHostName(name)) return std::nullopt;
  return MakeError("ungültiger Hostname: nur Buchstaben, Ziffern und Bindestriche erlaubt");
}

std::string hostsEntry(std::string_view name) { return std::string(kHostsEntryPrefix) + "\t" + std::string(name); }

// Replaces every line starting with 127.0.1.1; tells whether any did.
bool replaceHostsEntries(std::vector<std::string>& lines, std::string_view name) {
  // Each matching line is replaced as a whole, so aliases behind the old name are lost. A line
  // that is indented or commented out does not match.
  bool replaced = false;
  for (auto& line : lines) {
    if (line.starts_with(kHostsEntryPrefix)) {
      line = hostsEntry(name);
      replaced = true;
    }
  }
  return replaced;
}

}  // namespace

// ---- Cluster role file ---------------------------------------------------------

std::string FormatRoleFile(std::string_view roleLower, std::string_view localIP, std::string_view peerIP) {
  return FillTemplate(kRoleTemplate, {roleLower, localIP, peerIP});
}

Status WriteRoleFile(std::string_view roleLower, std::string_view localIP, std::string_view peerIP) {
  return WriteFile(paths::kRoleFile, FormatRoleFile(roleLower, localIP, peerIP));
}

std::optional<std::string> RoleFile::First(std::string_view key) const {
  for (const auto& line : lines) {
    if (line.key == key) return line.value;
  }
  // Absent differs from a line such as "HA_PEER_IPS=", which yields an empty value.
  return std::nullopt;
}

// Goes through all lines and lets later ones overwrite earlier ones; a missing key and an empty
// last value look the same to the caller.
std::string RoleFile::Last(std::string_view key) const {
  std::string value;
  for (const auto& line : lines) {
    if (line.key == key) value = line.value;
  }
  return value;
}

RoleFile ParseRoleFile(std::string_view content) {
  RoleFile role;
  for (const auto& line : Split(content, '\n')) {
    // Further equals signs stay in the value: "A=b=c" gives key "A" and value "b=c". A line
    // starting with "=" is kept with an empty key.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    role.lines.push_back({line.substr(0, eq), line.substr(eq + 1)});
  }
  return role;
}

// A file that can be read but has no line with "=" gives a RoleFile without lines, not an absent
// one.
std::optional<RoleFile> ReadRoleFile() {
  const auto content = ReadFile(paths::kRoleFile.path);
  if (!content) return std::nullopt;
  return ParseRoleFile(*content);
}

// ---- keepalived ---------------------------------------------------------------

std::string KeepalivedState() { return UnitActiveState("keepalived").value; }

bool KeepalivedActive(std::string_view state) { return TrimSpaceView(state) == "active"; }

std::string FormatKeepalivedConf(const KeepalivedConfig& c) {
  const std::string priority = std::to_string(c.priority);
  // The role goes in twice, first for router_id and then for the state line.
  return FillTemplate(kKeepalivedTemplate, {c.role, c.role, c.interface, priority, c.localIP, c.peerIP,
                                            c.password, c.vipAddress, c.vipPrefix});
}

Status WriteKeepalivedConf(const KeepalivedConfig& config) {
  // Has to come before formatting: a "}" or "#" in a value would close a block or cut off the rest
  // of its line.
  if (auto err = CheckKeepalivedConfig(config)) return err;
  const Secret text(FormatKeepalivedConf(config));  // holds the VRRP password
  // It holds the VRRP password: 0600 even over an older, looser file.
  return WriteFileExact(paths::kKeepalivedConf, text.text());
}

bool IsKeepalivedWord(std::string_view value) {
  if (value.empty()) return false;
  for (const char c : value) {
    if (!keepalivedWordChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

Status CheckKeepalivedConfig(const KeepalivedConfig& c) {
  // The order decides which bad value is reported when there are several. The error names the
  // label and not the value, so the password does not show up in a message. The priority is an int
  // and needs no test.
  const std::pair<std::string_view, std::string_view> values[] = {
      {"Rolle", c.role},          {"Interface", c.interface},      {"Lokale IP", c.localIP},
      {"Peer-IP", c.peerIP},      {"VRRP-Passwort", c.password},   {"Virtual IP", c.vipAddress},
      {"Präfixlänge", c.vipPrefix},
  };
  for (const auto& [label, value] : values) {
    if (label == "Lokale IP" && value.empty()) continue;  // keepalived then takes the interface's own
    if (!IsKeepalivedWord(value)) {
      return MakeError("keepalived.conf: " + std::string(label) + " enthält Zeichen, die die Konfiguration verändern");
    }
  }
  return std::nullopt;
}

std::vector<std::string> KeepalivedVirtualAddresses(std::string_view conf) {
  std::vector<std::string> addresses;
  bool inside = false;
  for (const auto& line : Split(conf, '\n')) {
    const std::string_view trimmed = TrimSpaceView(line);
    if (!inside) {
      inside = trimmed == "virtual_ipaddress {";
      continue;
    }
    if (trimmed == "}") break;
    if (!trimmed.empty()) addresses.emplace_back(trimmed);
  }
  return addresses;
}

// Replaces plain text, so running it again changes nothing, and a backup's file with "state
// BACKUP" and "priority 100" comes out as it went in. The router_id line keeps its KORVANE_MASTER.
std::string DemoteKeepalivedConf(std::string_view conf) {
  return ReplaceAll(ReplaceAll(conf, "state MASTER", "state BACKUP"), priorityLine(kMasterPriority),
                    priorityLine(kDemotedPriority));
}

// ---- netplan ------------------------------------------------------------------

std::string NetplanInterfaceKey(std::string_view iface) {
  // "eth0.100" stays as it is, while "br:1" becomes a quoted key. A leading "-" is kept out of
  // plain keys because YAML can read it as a list item.
  const bool plain = !iface.starts_with('-') && std::all_of(iface.begin(), iface.end(), plainYamlKeyChar);
  return plain ? std::string(iface) : yamlDoubleQuoted(iface);
}

// Tests the characters and not the form, so "dead" passes as well. Blanks, commas, quotes and line
// feeds are refused, which keeps a value within its own line.
bool IsAddressText(std::string_view value) {
  return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.' || c == ':' ||
           c == '/';
  });
}

std::string NetplanDnsList(std::string_view dns1, std::string_view dns2) {
  std::string list(dns1);
  // The comma is what yamlAddressList later splits at.
  if (!dns2.empty()) list.append(", ").append(dns2);
  return list;
}

// The DHCP body has no %s, hence the empty value list.
std::string NetplanDHCP(std::string_view iface) { return netplanFile(iface, kNetplanDHCPBody, {}); }

std::string NetplanStatic(std::string_view iface, std::string_view address, std::string_view gateway,
                          std::string_view dnsList) {
  return netplanFile(iface, kNetplanStaticBody, {yamlAddress(address), yamlAddress(gateway), yamlAddressList(dnsList)});
}

// The body also sets dhcp4 to false, so a fixed address turns off DHCP for IPv4; dhcp6 is not
// mentioned and stays as other files set it.
std::string NetplanAddress(std::string_view iface, std::string_view address) {
  return netplanFile(iface, kNetplanAddressBody, {yamlAddress(address)});
}

std::string NetplanGateway(std::string_view iface, std::string_view gateway) {
  return netplanFile(iface, kNetplanGatewayBody, {yamlAddress(gateway)});
}

std::string NetplanDNS(std::string_view iface, std::string_view dnsList) {
  return netplanFile(iface, kNetplanDNSBody, {yamlAddressList(dnsList)});
}

// ---- host name ----------------------------------------------------------------

Status WriteHostnameFile(std::string_view name) {
  // An engaged Status is an error, so a refused name returns here and the old file stays.
  if (auto err = refuseNonHostName(name)) return err;
  return WriteFile(paths::kHostname, std::string(name) + "\n");
}

std::string RewriteHostsForSetup(const std::optional<std::string>& current, std::string_view name) {
  if (!current) return "127.0.0.1\tlocalhost\n" + hostsEntry(name) + "\n";
  // Split and Join at the line feed are exact opposites, so lines that do not match, blank ones
  // included, come back unchanged.
  auto lines = Split(*current, '\n');
  if (!replaceHostsEntries(lines, name)) lines.push_back(hostsEntry(name));
  return Join(lines, "\n");
}

Status WriteHostsForSetup(std::string_view name) {
  if (auto err = refuseNonHostName(name)) return err;
  // A failed read arrives as an absent value, which selects the minimal file with the localhost
  // line.
  return WriteFile(paths::kHosts, RewriteHostsForSetup(ReadFile(paths::kHosts.path), name));
}

std::string RewriteHostsForShell(std::string_view current, std::string_view name) {
  auto lines = Split(current, '\n');
  // The result is not needed: without a matching line the text stays the same and no entry is
  // appended.
  replaceHostsEntries(lines, name);
  return Join(lines, "\n");
}

Status WriteHostsForShell(std::string_view name) {
  if (auto err = refuseNonHostName(name)) return err;
  const auto current = ReadFile(paths::kHosts.path);
  // An empty Status means success, so the caller cannot tell this case from a completed write.
  if (!current) return std::nullopt;  // never replaced by less than it held
  return WriteFile(paths::kHosts, RewriteHostsForShell(*current, name));
}

}  // namespace korvane
