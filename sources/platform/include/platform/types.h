// Basic types and calling-convention macros shared by every deliverable.
#pragma once

#include <cstddef>
#include <cstdint>

// Win32 standard calling convention on 32-bit Windows, nothing elsewhere.
#if defined(_WIN32) && !defined(_WIN64)
#define ZELK_STDCALL __stdcall
#define ZELK_CDECL __cdecl
#else
#define ZELK_STDCALL
#define ZELK_CDECL
#endif

#if defined(_WIN32)
#define ZELK_EXPORT __declspec(dllexport)
#else
#define ZELK_EXPORT __attribute__((visibility("default")))
#endif

namespace plat {

// A 32-bit OS object handle as the libraries pass it around (a Win32 HANDLE value on Windows,
// a file descriptor or an object id of the seam on POSIX).
using Handle = std::uint32_t;
constexpr Handle kInvalidHandle = 0xFFFFFFFFu;
// A wait without a time limit (INFINITE).
constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

}  // namespace plat
