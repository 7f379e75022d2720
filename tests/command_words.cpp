// What the package test holds korvane(1) against, taken from the command tree itself:
//   korvane_command_words words    every first word of a line, aliases included
//   korvane_command_words usages   each verb's usage line ("show <system|network|…>")
#include <iostream>
#include <string_view>

#include "shell/command_tree.h"

int main(int argc, char** argv) {
  const std::string_view what = argc == 2 ? argv[1] : "";
  if (what != "words" && what != "usages") {
    std::cerr << "usage: korvane_command_words words|usages\n";
    return 2;
  }
  for (const korvane::shell::CommandNode& first : korvane::shell::commandTree().routes) {
    if (what == "words") std::cout << first.word << '\n';
    if (what == "usages" && korvane::shell::isVerb(first)) std::cout << korvane::shell::usageLine(first.word) << '\n';
  }
  return 0;
}
