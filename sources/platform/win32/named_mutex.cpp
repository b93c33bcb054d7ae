// NamedMutex: a Win32 named mutex. On a test clock timed waits sleep through that clock.
#include <windows.h>

#include <algorithm>

#include "internal.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/sync.h"

namespace plat {

// Waits on the Win32 mutex directly, or on a test clock polls it and sleeps through that clock
// between tries. Ownership belongs to the waiting thread, which must release once for each
// successful wait.
struct NamedMutex::Impl {
  HANDLE handle = nullptr;
};

NamedMutex::NamedMutex(const std::string& name) : impl_(new Impl) {
  impl_->handle = CreateMutexA(nullptr, FALSE, detail::scopedName(name).c_str());
}

NamedMutex::~NamedMutex() {
  if (impl_->handle != nullptr) CloseHandle(impl_->handle);
}

bool NamedMutex::valid() const {
  return impl_->handle != nullptr;
}

bool NamedMutex::wait(std::uint32_t milliseconds) {
  if (!valid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // A mutex whose owner ended without releasing it still passes to the waiter, so abandoned counts
  // as held.
  auto held = [](DWORD r) { return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED; };
  if (detail::realClockInForce() || milliseconds == 0 || milliseconds == kInfinite) {
    DWORD r = WaitForSingleObject(impl_->handle, milliseconds);
    if (r == WAIT_TIMEOUT) SetLastError(kErrorTimeout);
    return held(r);
  }
  Clock& c = clock();
  const std::uint32_t start = c.tickCount();
  std::uint32_t step = 1;
  for (;;) {
    DWORD r = WaitForSingleObject(impl_->handle, 0);
    if (r != WAIT_TIMEOUT) return held(r);
    // Unsigned subtraction survives a wrap of the tick count: from 0xFFFFFFFE to 3 gives 5.
    std::uint32_t elapsed = c.tickCount() - start;
    if (elapsed >= milliseconds) {
      SetLastError(kErrorTimeout);
      return false;
    }
    // The step doubles up to 8 and is cut to the time left: a 10 ms wait sleeps 1, 2, 4 and 3.
    c.sleep(std::min(step, milliseconds - elapsed));
    step = std::min<std::uint32_t>(step * 2, 8);
  }
}

bool NamedMutex::release() {
  return valid() && ReleaseMutex(impl_->handle) != 0;
}

}  // namespace plat
