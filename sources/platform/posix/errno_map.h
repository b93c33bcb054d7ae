// POSIX-only helpers of the seam.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {
namespace detail {

// The Win32 error number that stands for an errno value (kErrorGenFailure when none fits).
std::uint32_t win32FromErrno(int error);
// setLastError(win32FromErrno(errno)).
void setLastErrorFromErrno();

// A block shared by every process that maps the same key (already scoped), with the life of a
// shared section: zero when its first user maps it, and then `initialise` (if given) runs on it
// before any other process can map it. Mapped once per process.
void* mapSharedBlock(const std::string& key, std::size_t size, void (*initialise)(void*));

}  // namespace detail
}  // namespace plat
