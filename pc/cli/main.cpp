#include <iostream>
#include <string>
#include <vector>

#include "Cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const int result = torvix::cli::runCli(args, std::cout, std::cerr);
  // An exit status keeps only 8 bits: a module code beyond them must not
  // wrap round to 0 (success); its text on stderr names the real code.
  return result >= 0 && result <= 255 ? result : 255;
}
