#include "shell/recorded_dispatch.h"

#include "shell/commands/audit.h"
#include "shell/commands/common.h"
#include "shell/router.h"

namespace korvane::shell {
namespace {

// Whether the running line reached the command itself.
bool gReached = false;

bool isCheck(const CommandNode& node, Handler handler) {
  if (node.check == handler) return true;
  for (const CommandNode& route : node.routes) {
    if (isCheck(route, handler)) return true;
  }
  return false;
}

// A check that passed only leads on; one that failed with more than a usage or root
// error (an interface that does not exist) ended the command as its run would.
Status noteReached(Handler handler, const Args& words) {
  Status err;
  try {
    err = callHandler(handler, words);
  } catch (...) {
    gReached = true;  // dispatch turns it into the command's error, which is recorded
    throw;
  }
  if (err || !isCheck(commandTree(), handler)) gReached = true;
  return err;
}

}  // namespace

bool changesSomething(const Args& words) {
  if (words.empty()) return false;
  const CommandNode* first = commandTree().child(words.front());
  if (first == nullptr) return false;
  const std::string_view verb = first->isAlias() ? first->alias.of : first->word;
  return verb == "set" || verb == "execute";
}

bool stoppedAtChecks(const Status& err) {
  return err && (err->message.starts_with("usage: ") || err->message == commands::kRootRequired);
}

Status dispatchRecorded(std::string_view line) { return dispatchRecordedWords(tokenize(line)); }

Status dispatchRecordedWords(const Args& words) {
  commands::BeginCommandAudit(words);
  gReached = false;
  Status err = dispatchWords(words, noteReached);
  if (gReached && changesSomething(words) && !stoppedAtChecks(err)) commands::RecordCommand(err);
  return err;
}

}  // namespace korvane::shell
