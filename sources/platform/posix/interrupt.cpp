// Programs that run until interrupted, on POSIX: SIGINT and SIGTERM set the flag.
#include "platform/interrupt.h"

#include <signal.h>

namespace plat {
namespace {

std::atomic<bool>* target = nullptr;
std::atomic<InterruptCounts*> counted{nullptr};

void onSignal(int number) {
  if (target) target->store(true);
  if (InterruptCounts* c = counted.load()) {
    (number == SIGTERM ? c->terminations : c->interrupts).fetch_add(1);
  }
}

bool installHandlers() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0 &&
         signal(SIGPIPE, SIG_IGN) != SIG_ERR;
}

}  // namespace

bool setInterruptFlag(std::atomic<bool>* flag) {
  target = flag;
  return installHandlers();
}

bool setInterruptCounts(InterruptCounts* counts) {
  counted.store(counts);
  return installHandlers();
}

}  // namespace plat
