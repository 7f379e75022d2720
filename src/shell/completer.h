#pragma once
// The tree of words that Tab completes, taken from the command tree when the shell starts;
// the host's interfaces are read only when Tab needs them.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::shell {

// One completion word and the words that may follow it, in the order they are offered.
struct CompletionNode {
  std::string word;
  std::vector<CompletionNode> children;
  // A parameter's placeholder (such as <if>) that stands for one node per live word,
  // each with these children, listed when Tab reaches it.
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
std::vector<CompletionNode> ifaceItems();
std::vector<CompletionNode> ifaceItems(const std::vector<std::string>& interfaces);
// One leaf per interface, then any and lo.
std::vector<CompletionNode> tcpdumpItems();
std::vector<CompletionNode> tcpdumpItems(const std::vector<std::string>& interfaces);

// The whole tree; the root node has an empty word.
CompletionNode buildCompleter();
CompletionNode buildCompleter(const InterfaceLister& interfaces);
// The same tree with each parameter left as one live node: building it lists nothing.
CompletionNode buildLiveCompleter();

// The candidates for the word under the cursor: `line` is the text before the cursor.
// Words before the last space select a path of exact matches from the root; the
// children of its last node that begin with the partial word come back in tree order.
// A live node on the way gives its words from `interfaces` (or the verbs), listed at most
// once per call, so each Tab sees the interfaces as they are now.
std::vector<std::string> completionCandidates(const CompletionNode& root, std::string_view line);
std::vector<std::string> completionCandidates(const CompletionNode& root, std::string_view line,
                                              const InterfaceLister& interfaces);

}  // namespace korvane::shell
