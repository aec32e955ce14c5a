// Prints quillmoor's man page, made from the text of `quillmoor help`, for the build to install.

#include <cstdio>

#include "commands/help.hpp"

int main() {
  std::fputs(qm::manPage().c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
