#include "shell/completer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "core/files.h"
#include "core/netif.h"
#include "core/paths.h"
#include "core/text.h"
#include "shell/command_tree.h"
#include "shell/resolver.h"
#include "shell/output_filter.h"

namespace korvane::shell {
namespace {

constexpr std::string_view kArchivePlaceholder = "<archive>";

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
  // The store changes while the shell runs: its archives are listed at each Tab, whatever the lister.
  if (!interfaces || node.word == kArchivePlaceholder) {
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

// A name the tokenizer gives back as the same one word, and safe on the terminal.
bool offerableName(std::string_view name) {
  if (name.starts_with('.') || !name.ends_with(".tar.gz") || !IsValidUTF8(name)) return false;
  // A support bundle lies in the store too, but is no backup.
  if (name.starts_with(paths::kSupportPrefix.substr(paths::kSupportPrefix.rfind('/') + 1))) return false;
  for (const unsigned char c : name) {
    if (c <= ' ' || c == 0x7f || c == '"' || c == '\'' || c == '#') return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> backupArchivesIn(std::string_view dir) {
  bool refused = false;
  const auto store = OpenGuardedDirectory(dir, ::geteuid(), refused);
  if (!store.ok()) return {};
  const auto listed = ListDirectoryAt(store.value.get());
  if (!listed) return {};
  struct Archive {
    struct timespec modified;
    std::string name;
  };
  std::vector<Archive> found;
  for (const std::string& name : *listed) {
    if (!offerableName(name)) continue;
    struct stat st {};
    if (::fstatat(store.value.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    found.push_back({st.st_mtim, name});
  }
  std::sort(found.begin(), found.end(), [](const Archive& a, const Archive& b) {
    if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec > b.modified.tv_sec;
    if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec > b.modified.tv_nsec;
    return a.name > b.name;
  });
  std::vector<std::string> names;
  for (auto& archive : found) names.push_back(std::move(archive.name));
  return names;
}

std::vector<std::string> liveWordsNow(std::string_view placeholder) {
  if (placeholder == kArchivePlaceholder) return backupArchivesIn(paths::kBackupDir.path);
  if (placeholder == "<if>") return liveInterfaces();
  return {};
}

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

std::vector<CompletionNode> tcpdumpItems(const std::vector<std::string>& interfaces) {
  return offeredAt("diagnose tcpdump", interfaces);
}

CompletionNode buildCompleter(const InterfaceLister& interfaces) {
  return {"", offered(commandTree(), interfaces)};
}

CompletionNode buildLiveCompleter() { return {"", offered(commandTree(), nullptr)}; }

std::vector<std::string> completionCandidates(const CompletionNode& root, std::string_view line,
                                              const LiveLister& live) {
  // Each placeholder is listed at most once per Tab.
  std::map<std::string, std::vector<std::string>, std::less<>> listed;
  const auto wordsOf = [&](std::string_view placeholder) -> const std::vector<std::string>& {
    auto it = listed.find(placeholder);
    if (it == listed.end()) {
      // The verbs come from the table; the rest from the host as it is now.
      it = listed.emplace(std::string(placeholder), placeholder == "<verb>" ? liveWords(placeholder, {}) : live(placeholder))
               .first;
    }
    return it->second;
  };
  // A node's children as Tab offers them: each live node gives one entry per word. On the
  // way to the word under the cursor, a live node that nothing follows is passed over.
  const auto offers = [&](const CompletionNode& node, bool onTheWay) {
    std::vector<std::pair<std::string, const CompletionNode*>> out;
    for (const CompletionNode& child : node.children) {
      if (!child.live) {
        out.emplace_back(child.word, &child);
      } else if (!onTheWay || !child.children.empty()) {
        for (const std::string& word : wordsOf(child.word)) out.emplace_back(word, &child);
      }
    }
    return out;
  };

  const std::size_t lastSpace = line.rfind(' ');
  const std::string_view typed = lastSpace == std::string_view::npos ? line : line.substr(lastSpace + 1);
  const std::string_view before = lastSpace == std::string_view::npos ? "" : line.substr(0, lastSpace);

  // The words before it as the table names them: a unique prefix stands for its word.
  std::vector<std::string> typedBefore;
  for (std::string_view word : spaceSeparated(before)) typedBefore.emplace_back(word);
  // After a "|" come the filters, whatever the command.
  if (std::optional<std::vector<std::string>> filters = filterCompletions(spaceSeparated(before), typed)) {
    return *std::move(filters);
  }
  const Resolution resolved = resolveWords(typedBefore);
  if (resolved.filterStart) return {};
  const CompletionNode* current = &root;
  for (const std::string& word : resolved.words) {
    const auto children = offers(*current, true);
    const auto next =
        std::find_if(children.begin(), children.end(), [&](const auto& child) { return child.first == word; });
    if (next == children.end()) return {};
    current = next->second;
  }
  std::vector<std::string> candidates;
  for (auto& [word, node] : offers(*current, false)) {
    if (word.starts_with(typed)) candidates.push_back(std::move(word));
  }
  return candidates;
}

}  // namespace korvane::shell
