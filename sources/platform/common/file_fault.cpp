// The file seam's fault hook: this copy's own, else the program's when this copy shares its seam.
#include "platform/file_fault.h"

#include <atomic>

#include "internal.h"
#include "platform/last_error.h"
#include "platform/process_seam.h"

namespace plat {
namespace {
std::atomic<FileFaultHook> installed{nullptr};
}  // namespace

void setFileFaultHook(FileFaultHook hook) {
  installed.store(hook);
}

namespace detail {

bool ownFileFault(FileOperation operation) {
  FileFaultHook hook = installed.load();
  return hook != nullptr && hook(operation);
}

bool fileFaultInjected(FileOperation operation) {
  bool fail = ownFileFault(operation);
  if (!fail && installed.load() == nullptr) {
    const ProcessSeam* program = sharedProcessSeam();
    fail = program != nullptr && program->fileFault(static_cast<std::int32_t>(operation)) != 0;
  }
  if (fail) setLastError(kErrorGenFailure);
  return fail;
}

}  // namespace detail
}  // namespace plat
