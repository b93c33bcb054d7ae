// orvan: the RTU command-line tool.
#include <iostream>

#include "platform/terminal.h"
#include "tool.h"

int main(int argc, char** argv) {
  orvantool::Environment env;
  env.out = &std::cout;
  env.err = &std::cerr;
  env.errIsTerminal = plat::isTerminal(plat::StandardStream::kError);
  env.binaryOut = [] {
    // Text still buffered goes out before the mode changes, so binary mode applies only to what is
    // written after this call.
    std::cout.flush();
    plat::setBinaryMode(plat::StandardStream::kOutput);
  };
  return orvantool::Run(argc, argv, env);
}
