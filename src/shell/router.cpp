#include "shell/router.h"

#include <exception>
#include <span>

#include "shell/builtins.h"
#include "shell/commands/common.h"

namespace korvane::shell {
namespace {

using namespace korvane::commands;

// What the operator reads when a command ended by an exception instead of an error.
constexpr std::string_view kInternalError = "Interner Fehler";

// A handler's answer as the operator reads it: WrongWords() becomes the node's usage error.
Status answer(const RoutePath& path, Status err) {
  if (err && err->message == kWrongWords) return usageError(path);
  return err;
}

// What a handler gets: the parameters on the path, then the words after the node.
Args handedTo(const RoutePath& path, std::span<const std::string> words) {
  Args handed = path.parameters;
  handed.insert(handed.end(), words.begin(), words.end());
  return handed;
}

// A router that no word follows: a verb alone shows its usage line, a default route
// runs, anything else is the usage error.
Status routeEnd(RoutePath& path, Invoker invoke) {
  if (path.nodes.size() == 1 && isVerb(*path.nodes.front())) return showContextHelp(path.nodes.front()->word);
  for (const CommandNode* node = path.nodes.back(); !node->byDefault.empty(); node = path.nodes.back()) {
    path.nodes.push_back(node->child(node->byDefault));
    if (path.nodes.back()->run != nullptr) return answer(path, invoke(path.nodes.back()->run, handedTo(path, {})));
  }
  return usageError(path);
}

// Follows the resolved route: each check before a next word is routed on, then the
// command, or why the walk stopped.
Status runRoute(const Resolution& r, Invoker invoke) {
  const std::span<const std::string> words = r.command();
  RoutePath path;
  std::size_t parameter = 0;
  for (std::size_t k = 0; k < r.route.nodes.size(); ++k) {
    const CommandNode& node = *r.route.nodes[k];
    path.nodes.push_back(&node);
    if (node.parameter()) path.parameters.push_back(r.route.parameters[parameter++]);
    const std::span<const std::string> rest = words.subspan(r.after[k]);
    if (node.run != nullptr) {
      if (r.stop != Resolution::Stop::kNone) return stopError(r);
      return answer(path, invoke(node.run, handedTo(path, rest)));
    }
    if (rest.empty()) return routeEnd(path, invoke);
    if (node.check != nullptr) {
      if (Status err = answer(path, invoke(node.check, handedTo(path, rest)))) return err;
    }
  }
  return stopError(r);
}

}  // namespace

Status callHandler(Handler handler, const Args& words) { return handler(words); }

Status dispatchResolved(const Resolution& r, Invoker invoke) {
  if (r.words.empty()) return std::nullopt;
  if (r.asking) return showNextWords(r);
  if (r.stop == Resolution::Stop::kUnknownFirst) {
    Print(unknownCommand(r.words[r.stopAt]));
    return std::nullopt;
  }
  if (r.route.nodes.empty()) return r.stop == Resolution::Stop::kNone ? std::nullopt : Status(stopError(r));
  // An exception ends the command that threw it with a red error.
  try {
    return runRoute(r, invoke);
  } catch (const std::exception& e) {
    return MakeError(std::string(kInternalError) + ": " + e.what());
  } catch (...) {
    return MakeError(std::string(kInternalError));
  }
}

Status dispatch(std::string_view line, Invoker invoke) { return dispatchResolved(resolveLine(line), invoke); }

Status dispatchWords(const Args& words, Invoker invoke) { return dispatchResolved(resolveWords(words), invoke); }

namespace {

Status dispatchVerb(std::string_view verb, const Args& words) {
  Args line{std::string(verb)};
  line.insert(line.end(), words.begin(), words.end());
  Resolution r = resolveWords(line);
  // The words come after the verb: a last `?` is one of them, not a question.
  if (r.asking) r = resolveSubject(line);
  return dispatchResolved(r, callHandler);
}

}  // namespace

Status dispatchShow(const Args& words) { return dispatchVerb("show", words); }
Status dispatchSet(const Args& words) { return dispatchVerb("set", words); }
Status dispatchExecute(const Args& words) { return dispatchVerb("execute", words); }
Status dispatchDiagnose(const Args& words) { return dispatchVerb("diagnose", words); }

bool asksForNextWords(const Args& words) { return resolveWords(words).asking; }

bool pagesOutput(const Resolution& r) {
  if (r.asking) return commandTree().child("help")->paged;
  for (const CommandNode* node : r.route.nodes) {
    if (node->paged) return true;
  }
  return false;
}

bool pagesOutput(const Args& words) { return pagesOutput(resolveWords(words)); }

}  // namespace korvane::shell
