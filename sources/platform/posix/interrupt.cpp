// Programs that run until interrupted, on POSIX: SIGINT and SIGTERM set the flag.
#include "platform/interrupt.h"

#include <signal.h>

namespace plat {
namespace {

std::atomic<bool>* target = nullptr;

void onSignal(int) {
  if (target) target->store(true);
}

}  // namespace

bool setInterruptFlag(std::atomic<bool>* flag) {
  target = flag;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0 &&
         signal(SIGPIPE, SIG_IGN) != SIG_ERR;
}

}  // namespace plat
