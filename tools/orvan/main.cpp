// orvan: the RTU command-line tool.
#include <iostream>

#include "platform/terminal.h"
#include "tool.h"
#include "tool_ui_sink.h"

int main(int argc, char** argv) {
  orvantool::ToolUiSink sink(std::cerr);
  plat::setUiSink(&sink);
  orvantool::Environment env;
  env.out = &std::cout;
  env.err = &std::cerr;
  env.errIsTerminal = plat::isTerminal(plat::StandardStream::kError);
  env.binaryOut = [] {
    std::cout.flush();
    plat::setBinaryMode(plat::StandardStream::kOutput);
  };
  const int status = orvantool::Run(argc, argv, env);
  plat::setUiSink(nullptr);
  return status;
}
