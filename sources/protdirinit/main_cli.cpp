// protdirinit, command-line front end.
#include <iostream>
#include <string>
#include <vector>

#include "protdirinit_cli.h"

// Passes the arguments after the program name to runProtdirCli and returns its result.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return protdir::runProtdirCli(args, std::cout, std::cerr);
}
