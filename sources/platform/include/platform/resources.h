// Resources carried by a module: string tables and the version resource. Windows modules carry
// them (.rc files); POSIX modules carry none, so there these functions find nothing and callers
// use tables compiled into their code instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dynlib.h"

namespace plat {

// LoadStringA / LoadStringW shaped: the string-table entry `id` of module m, at most
// bufferChars - 1 characters (the rest is cut as LoadString cuts it). Empty when the entry is
// missing or empty.
std::string loadStringResource(Module m, std::uint32_t id, std::size_t bufferChars);
std::u16string loadStringResourceW(Module m, std::uint32_t id, std::size_t bufferChars);

// GetFileVersionInfoSizeA + GetFileVersionInfoA + VerQueryValueA("\\") shaped: the file version
// (dwFileVersionMS, dwFileVersionLS) of the file's version resource. False, with the system's
// last error, when any step fails.
bool fileVersion(const std::string& path, std::uint32_t* versionMs, std::uint32_t* versionLs);

}  // namespace plat
