#pragma once
// The tree of words that Tab completes, taken from the command tree when the shell starts;
// the host's interfaces are read only when Tab needs them.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::shell {

// One completion word and the words that may follow it, in the order they are offered.
// A live node stands for one node per word listed at each Tab (its word is the
// placeholder, such as "<if>" or "<archive>"), each with these children.
struct CompletionNode {
  std::string word;
  std::vector<CompletionNode> children;
  bool live = false;

  bool operator==(const CompletionNode&) const = default;
};

// Lists interface names; buildCompleter calls it once per place that offers interfaces.
using InterfaceLister = std::function<std::vector<std::string>()>;

// The host's interfaces worth offering, read from /sys/class/net.
std::vector<std::string> liveInterfaces();
// The same rule over any directory; an unlistable one gives eth0 and eth1.
std::vector<std::string> liveInterfacesIn(std::string_view dir);

// One node per interface with the `set network <if>` keywords below it.
std::vector<CompletionNode> ifaceItems(const std::vector<std::string>& interfaces);
// One leaf per interface, then any and lo.
std::vector<CompletionNode> tcpdumpItems(const std::vector<std::string>& interfaces);

// The archives in a backup store worth offering, newest first (by modification time,
// then by name): plain files ending in ".tar.gz" whose names the shell reads back as one
// word. Nothing when the store is not one the backup would use.
std::vector<std::string> backupArchivesIn(std::string_view dir);

// The words of a live node's placeholder, listed when Tab is pressed.
using LiveLister = std::function<std::vector<std::string>(std::string_view placeholder)>;
// The live words of this host: "<if>" its interfaces, "<archive>" the backup store.
std::vector<std::string> liveWordsNow(std::string_view placeholder);

// The whole tree; the root node has an empty word.
CompletionNode buildCompleter(const InterfaceLister& interfaces);
// The same tree with each parameter left as one live node: building it lists nothing.
CompletionNode buildLiveCompleter();

// The candidates for the word under the cursor: `line` is the text before the cursor.
// Words before the last space select a path of exact matches from the root; the
// children of its last node that begin with the partial word come back in tree order.
// A live node on the way gives its words from `live` (the verbs from the table), each
// placeholder listed at most once per call, so each Tab sees the host as it is now.
std::vector<std::string> completionCandidates(const CompletionNode& root, std::string_view line,
                                              const LiveLister& live = liveWordsNow);

}  // namespace korvane::shell
