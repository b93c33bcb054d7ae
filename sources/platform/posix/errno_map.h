// POSIX-only helpers of the seam.
#pragma once

#include <cstdint>

namespace plat {
namespace detail {

// The Win32 error number that stands for an errno value (kErrorGenFailure when none fits).
std::uint32_t win32FromErrno(int error);
// setLastError(win32FromErrno(errno)).
void setLastErrorFromErrno();

}  // namespace detail
}  // namespace plat
