// Windows-only helpers of the seam: between 32-bit Handle values and HANDLEs.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/types.h"

namespace plat {
namespace detail {

// Kernel handles fit in 32 bits and are sign-extended (so -1 stays INVALID_HANDLE_VALUE).
inline HANDLE toNative(Handle h) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(static_cast<std::int32_t>(h)));
}
inline Handle fromNative(HANDLE h) {
  return static_cast<Handle>(reinterpret_cast<std::uintptr_t>(h));
}

}  // namespace detail
}  // namespace plat
