// The file fault countdown: the seam's hook counts the operations and fails the n-th.
#include "platform/testing/file_fault_countdown.h"

#include <cstdlib>

namespace plat {
namespace {
// The hook is a static function with no object argument, so it finds the live countdown through
// this pointer. The constructor stores it before installing the hook, and the destructor clears it
// only after removing the hook.
std::atomic<FileFaultCountdown*> active{nullptr};
}  // namespace

FileFaultCountdown::FileFaultCountdown(std::uint32_t n, std::uint32_t counted, bool endProcess,
                                       int exitStatus)
    : n_(n), counted_(counted), endProcess_(endProcess), exitStatus_(exitStatus) {
  active.store(this);
  setFileFaultHook(&FileFaultCountdown::hook);
}

FileFaultCountdown::~FileFaultCountdown() {
  setFileFaultHook(nullptr);
  active.store(nullptr);
}

bool FileFaultCountdown::hook(FileOperation operation) {
  FileFaultCountdown* self = active.load();
  if (self == nullptr || (self->counted_ & fileOperationBit(operation)) == 0) return false;
  // fetch_add returns the count before this call: with n_ = 3 the third counted operation gets 2,
  // and 2 + 1 matches. Later ones no longer do.
  if (self->seen_.fetch_add(1) + 1 != self->n_) return false;
  if (self->endProcess_) std::_Exit(self->exitStatus_);
  return true;
}

}  // namespace plat
