// orvan: the RTU command-line tool.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "exit_status.h"
#include "platform/interrupt.h"
#include "platform/terminal.h"
#include "tool.h"
#include "tool_ui_sink.h"

namespace {

std::atomic<bool> g_interrupt{false};

// Ctrl-C: a command that stops between its steps (stepwise) is asked to stop at the next one,
// and a second Ctrl-C ends the program at once; any other command ends at once. What was
// printed stays printed (every record is flushed as it is written).
void WatchInterrupts(std::atomic<bool>* stop, const std::atomic<bool>* stepwise,
                     const std::atomic<bool>* done) {
  while (!done->load()) {
    if (g_interrupt.exchange(false)) {
      if (!stepwise->load() || stop->load()) {
        std::cout.flush();
        const std::string note = orvantool::StopNote();
        std::cerr << "orvan: " << (note.empty() ? "interrupted" : note) << "\n";
        std::cerr.flush();
        std::_Exit(orvantool::kExitInterrupted);
      }
      std::cerr << "\norvan: interrupted: stopping after the read under way "
                   "(Ctrl-C again stops at once)\n";
      stop->store(true);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

int main(int argc, char** argv) {
  orvantool::ToolUiSink sink(std::cerr);
  plat::setUiSink(&sink);
  std::atomic<bool> stop{false}, stepwise{false}, done{false};
  plat::setInterruptFlag(&g_interrupt);
  std::thread watcher(WatchInterrupts, &stop, &stepwise, &done);
  orvantool::Environment env;
  env.out = &std::cout;
  env.err = &std::cerr;
  env.errIsTerminal = plat::isTerminal(plat::StandardStream::kError);
  env.binaryOut = [] {
    std::cout.flush();
    plat::setBinaryMode(plat::StandardStream::kOutput);
  };
  env.stopRequested = &stop;
  env.stepwise = &stepwise;
  const int status = orvantool::Run(argc, argv, env);
  done.store(true);
  watcher.join();
  plat::setUiSink(nullptr);
  return status;
}
