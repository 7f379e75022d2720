#include "shell/completer.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "core/files.h"
#include "core/paths.h"

namespace korvane::shell {
namespace {

// Virtual and internal interfaces nobody configures from the shell.
constexpr std::array<std::string_view, 8> kHiddenPrefixes{
    "lo", "docker", "veth", "br-", "virbr", "dummy", "tunl", "sit"};

CompletionNode leaf(std::string_view word) { return {std::string(word), {}}; }

CompletionNode node(std::string_view word, std::vector<CompletionNode> children) {
  return {std::string(word), std::move(children)};
}

std::vector<CompletionNode> leaves(std::initializer_list<std::string_view> words) {
  std::vector<CompletionNode> out;
  out.reserve(words.size());
  for (std::string_view w : words) out.push_back(leaf(w));
  return out;
}

bool hidden(std::string_view name) {
  return std::any_of(kHiddenPrefixes.begin(), kHiddenPrefixes.end(),
                     [&](std::string_view prefix) { return name.starts_with(prefix); });
}

CompletionNode showTree() {
  return node("show", {
      node("system", leaves({"status", "version", "performance"})),
      node("network", leaves({"interfaces", "routes", "arp"})),
      node("ha", leaves({"status"})),
      node("service", leaves({"status", "api", "ui", "waf", "haproxy", "angie", "crowdsec",
                              "postgres", "redis"})),
      node("firewall", leaves({"rules", "status"})),
      node("dns", leaves({"status", "cache"})),
      node("log", leaves({"system", "korvane", "waf", "haproxy", "angie", "crowdsec"})),
      node("certificate", leaves({"status"})),
  });
}

CompletionNode setTree(const InterfaceLister& interfaces) {
  return node("set", {
      leaf("hostname"),
      node("network", ifaceItems(interfaces())),
      node("timezone", leaves({"Europe/Berlin", "Europe/Vienna", "Europe/Zurich", "UTC",
                               "America/New_York", "America/Los_Angeles", "Asia/Tokyo"})),
      node("ntp", leaves({"server"})),
      node("password", leaves({"admin"})),
  });
}

CompletionNode executeTree() {
  return node("execute", {
      leaf("reboot"),
      leaf("shutdown"),
      node("system", {node("update", leaves({"os", "app"}))}),
      node("ha", leaves({"failover"})),
      node("backup", leaves({"config"})),
      node("restore", leaves({"config"})),
      node("flush", leaves({"dns"})),
      leaf("factory-reset"),
  });
}

CompletionNode diagnoseTree(const InterfaceLister& interfaces) {
  return node("diagnose", {
      leaf("ping"),
      leaf("traceroute"),
      leaf("nslookup"),
      leaf("port"),
      node("tcpdump", tcpdumpItems(interfaces())),
      leaf("top"),
      leaf("netstat"),
      leaf("speed"),
  });
}

// Words separated by runs of spaces, as the tokenizer separates them.
std::vector<std::string_view> spaceSeparated(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t end = std::min(text.find(' ', i), text.size());
    if (end > i) words.push_back(text.substr(i, end - i));
    i = end + 1;
  }
  return words;
}

}  // namespace

std::vector<std::string> liveInterfacesIn(std::string_view dir) {
  std::optional<std::vector<std::string>> names = ListDirectory(dir);
  if (!names) return {"eth0", "eth1"};
  std::erase_if(*names, hidden);
  if (names->empty()) return {"eth0"};
  return *std::move(names);
}

std::vector<std::string> liveInterfaces() { return liveInterfacesIn(paths::kSysClassNet); }

std::vector<CompletionNode> ifaceItems(const std::vector<std::string>& interfaces) {
  std::vector<CompletionNode> out;
  out.reserve(interfaces.size());
  for (const std::string& name : interfaces) {
    out.push_back(node(name, leaves({"address", "gateway", "dns", "dhcp", "mtu"})));
  }
  return out;
}

std::vector<CompletionNode> ifaceItems() { return ifaceItems(liveInterfaces()); }

std::vector<CompletionNode> tcpdumpItems(const std::vector<std::string>& interfaces) {
  std::vector<CompletionNode> out;
  out.reserve(interfaces.size() + 2);
  for (const std::string& name : interfaces) out.push_back(leaf(name));
  out.push_back(leaf("any"));
  out.push_back(leaf("lo"));
  return out;
}

std::vector<CompletionNode> tcpdumpItems() { return tcpdumpItems(liveInterfaces()); }

CompletionNode buildCompleter(const InterfaceLister& interfaces) {
  return node("", {
      showTree(),
      setTree(interfaces),
      executeTree(),
      diagnoseTree(interfaces),
      node("sh", leaves({"system", "network", "service", "ha"})),
      node("diag", {leaf("ping"), node("tcpdump", tcpdumpItems(interfaces()))}),
      node("help", leaves({"show", "set", "execute", "diagnose"})),
      leaf("exit"),
      leaf("quit"),
      leaf("?"),
  });
}

CompletionNode buildCompleter() { return buildCompleter(liveInterfaces); }

std::vector<std::string> completionCandidates(const CompletionNode& root, std::string_view line) {
  const std::size_t lastSpace = line.rfind(' ');
  const std::string_view typed = lastSpace == std::string_view::npos ? line : line.substr(lastSpace + 1);
  const std::string_view before = lastSpace == std::string_view::npos ? "" : line.substr(0, lastSpace);

  const CompletionNode* current = &root;
  for (std::string_view word : spaceSeparated(before)) {
    const auto next = std::find_if(current->children.begin(), current->children.end(),
                                   [&](const CompletionNode& child) { return child.word == word; });
    if (next == current->children.end()) return {};
    current = &*next;
  }
  std::vector<std::string> candidates;
  for (const CompletionNode& child : current->children) {
    if (std::string_view(child.word).starts_with(typed)) candidates.push_back(child.word);
  }
  return candidates;
}

}  // namespace korvane::shell
