// korvane-setup: the first-boot setup wizard. Runs as root only.

#include <unistd.h>

#include <cstdio>

int main() {
  if (::geteuid() != 0) {
    std::fputs("Korvane Setup Wizard muss als root ausgeführt werden.\n", stderr);
    std::fputs("Starte mit: sudo korvane-setup\n", stderr);
    return 1;
  }
  // The wizard's screens take over the terminal here once they exist.
  return 0;
}
