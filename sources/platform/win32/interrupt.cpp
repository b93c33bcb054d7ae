// Programs that run until interrupted, on Windows: console control events set the flag.
#include "platform/interrupt.h"

#include <windows.h>

namespace plat {
namespace {

std::atomic<bool>* target = nullptr;

BOOL WINAPI onControl(DWORD) {
  if (target) target->store(true);
  return TRUE;
}

}  // namespace

bool setInterruptFlag(std::atomic<bool>* flag) {
  target = flag;
  return SetConsoleCtrlHandler(onControl, TRUE) != 0;
}

}  // namespace plat
