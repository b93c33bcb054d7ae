// Programs that run until interrupted, on Windows: console control events set the flag.
#include "platform/interrupt.h"

#include <windows.h>

namespace plat {
namespace {

std::atomic<bool>* target = nullptr;
std::atomic<InterruptCounts*> counted{nullptr};
std::atomic<bool> installed{false};

BOOL WINAPI onControl(DWORD event) {
  if (target) target->store(true);
  if (InterruptCounts* c = counted.load()) {
    const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    (interrupt ? c->interrupts : c->terminations).fetch_add(1);
  }
  return TRUE;
}

bool installHandler() {
  if (installed.exchange(true)) return true;
  return SetConsoleCtrlHandler(onControl, TRUE) != 0;
}

}  // namespace

bool setInterruptFlag(std::atomic<bool>* flag) {
  target = flag;
  return installHandler();
}

bool setInterruptCounts(InterruptCounts* counts) {
  counted.store(counts);
  return installHandler();
}

}  // namespace plat
