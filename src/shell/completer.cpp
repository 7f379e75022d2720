#include "shell/completer.h"

#include <algorithm>

#include "core/files.h"
#include "core/netif.h"
#include "core/paths.h"
#include "shell/command_tree.h"

namespace korvane::shell {
namespace {

std::vector<CompletionNode> offered(const CommandNode& node, const InterfaceLister& interfaces);

std::vector<std::string> liveWords(LiveWords live, const InterfaceLister& interfaces) {
  if (live == LiveWords::kInterfaces) return interfaces();
  std::vector<std::string> verbs;
  for (const CommandNode& first : commandTree().children) {
    if (first.usageLine) verbs.emplace_back(first.word);
  }
  return verbs;
}

// What an alias offers: the target's children it names, bare or with what follows them.
CompletionNode aliasItem(const CommandNode& parent, const CommandNode& alias, const InterfaceLister& interfaces) {
  CompletionNode item{std::string(alias.word), {}};
  const CommandNode* target = parent.child(alias.aliasOf);
  if (target == nullptr) return item;
  for (const std::string_view word : alias.offers) {
    const CommandNode* child = target->child(word);
    if (child == nullptr) continue;
    item.children.push_back({std::string(word), alias.offersLeaves ? std::vector<CompletionNode>{}
                                                                   : offered(*child, interfaces)});
  }
  return item;
}

// The words Tab offers below a node, in tree order: a parameter becomes one node per
// live word (listed afresh each time), an alias only when it is offered.
std::vector<CompletionNode> offered(const CommandNode& node, const InterfaceLister& interfaces) {
  std::vector<CompletionNode> out;
  for (const CommandNode& child : node.children) {
    if (!child.aliasOf.empty()) {
      if (child.offered) out.push_back(aliasItem(node, child, interfaces));
    } else if (child.live != LiveWords::kNone) {
      const std::vector<CompletionNode> below = offered(child, interfaces);
      for (std::string& word : liveWords(child.live, interfaces)) out.push_back({std::move(word), below});
    } else {
      out.push_back({std::string(child.word), offered(child, interfaces)});
    }
  }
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
