#include "shell/completer.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/files.h"
#include "core/netif.h"
#include "core/paths.h"
#include "shell/command_tree.h"

namespace korvane::shell {
namespace {

std::vector<CompletionNode> offered(const CommandNode& node, const InterfaceLister& interfaces);

// The live words a parameter names: the host's interfaces or the verbs.
std::vector<std::string> liveWords(std::string_view placeholder, const InterfaceLister& interfaces) {
  if (placeholder == "<if>") return interfaces();
  std::vector<std::string> verbs;
  if (placeholder != "<verb>") return verbs;
  for (const CommandNode& first : commandTree().routes) {
    if (isVerb(first)) verbs.emplace_back(first.word);
  }
  return verbs;
}

// One word with what Tab shows after it; a parameter becomes one per live word (listed afresh
// each time), or without a lister one live node that Tab fills in.
void offer(const CommandNode& node, const InterfaceLister& interfaces, std::vector<CompletionNode>& out) {
  std::vector<CompletionNode> below = offered(node, interfaces);
  if (!node.parameter()) {
    out.push_back({std::string(node.word), std::move(below)});
    return;
  }
  if (!interfaces) {
    out.push_back({std::string(node.word), std::move(below), true});
    return;
  }
  for (std::string& word : liveWords(node.word, interfaces)) out.push_back({std::move(word), below});
}

// The words Tab shows after a node, in table order: its routes (an alias only when it is
// offered), then the words it offers.
std::vector<CompletionNode> offered(const CommandNode& node, const InterfaceLister& interfaces) {
  std::vector<CompletionNode> out;
  for (const CommandNode& route : node.routes) {
    if (!route.isAlias() || route.alias.offered) offer(route, interfaces, out);
  }
  for (const CommandNode& word : node.offers) offer(word, interfaces, out);
  return out;
}

// The offer below a fixed place of the tree, with the interfaces given.
std::vector<CompletionNode> offeredAt(std::string_view path, const std::vector<std::string>& interfaces) {
  const CommandNode* node = findNode(path);
  if (node == nullptr) return {};
  return offered(*node, [&] { return interfaces; });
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
  // Virtual and internal interfaces nobody configures from the shell.
  std::erase_if(*names, [](std::string_view name) { return kVirtualInterfaces.HidesName(name); });
  if (names->empty()) return {"eth0"};
  return *std::move(names);
}

std::vector<std::string> liveInterfaces() { return liveInterfacesIn(paths::kSysClassNet); }

std::vector<CompletionNode> ifaceItems(const std::vector<std::string>& interfaces) {
  return offeredAt("set network", interfaces);
}

std::vector<CompletionNode> ifaceItems() { return ifaceItems(liveInterfaces()); }

std::vector<CompletionNode> tcpdumpItems(const std::vector<std::string>& interfaces) {
  return offeredAt("diagnose tcpdump", interfaces);
}

std::vector<CompletionNode> tcpdumpItems() { return tcpdumpItems(liveInterfaces()); }

CompletionNode buildCompleter(const InterfaceLister& interfaces) {
  return {"", offered(commandTree(), interfaces)};
}

CompletionNode buildCompleter() {
  // Listed once for every place that offers interfaces: the shell's start pays for one look.
  const std::vector<std::string> interfaces = liveInterfaces();
  return buildCompleter([&] { return interfaces; });
}

CompletionNode buildLiveCompleter() { return {"", offered(commandTree(), nullptr)}; }

std::vector<std::string> completionCandidates(const CompletionNode& root, std::string_view line) {
  return completionCandidates(root, line, liveInterfaces);
}

std::vector<std::string> completionCandidates(const CompletionNode& root, std::string_view line,
                                              const InterfaceLister& interfaces) {
  std::optional<std::vector<std::string>> listed;
  const InterfaceLister listedOnce = [&] {
    if (!listed) listed = interfaces();
    return *listed;
  };
  // A node's children as Tab offers them: each live node gives one entry per word.
  const auto offers = [&](const CompletionNode& node) {
    std::vector<std::pair<std::string, const CompletionNode*>> out;
    for (const CompletionNode& child : node.children) {
      if (!child.live) {
        out.emplace_back(child.word, &child);
        continue;
      }
      for (std::string& word : liveWords(child.word, listedOnce)) out.emplace_back(std::move(word), &child);
    }
    return out;
  };

  const std::size_t lastSpace = line.rfind(' ');
  const std::string_view typed = lastSpace == std::string_view::npos ? line : line.substr(lastSpace + 1);
  const std::string_view before = lastSpace == std::string_view::npos ? "" : line.substr(0, lastSpace);

  const CompletionNode* current = &root;
  for (std::string_view word : spaceSeparated(before)) {
    const auto children = offers(*current);
    const auto next =
        std::find_if(children.begin(), children.end(), [&](const auto& child) { return child.first == word; });
    if (next == children.end()) return {};
    current = next->second;
  }
  std::vector<std::string> candidates;
  for (auto& [word, node] : offers(*current)) {
    if (word.starts_with(typed)) candidates.push_back(std::move(word));
  }
  return candidates;
}

}  // namespace korvane::shell
