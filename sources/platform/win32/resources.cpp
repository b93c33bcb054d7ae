// Module resources on Windows: LoadString and the version resource, passed through.
#include "platform/resources.h"

#include <windows.h>

#include <vector>

namespace plat {

// Reads strings and the fixed version block from module resources. bufferChars includes the
// terminator, so a size of 5 yields at most 4 characters and longer text is cut. A string that
// cannot be loaded gives an empty result.
std::string loadStringResource(Module m, std::uint32_t id, std::size_t bufferChars) {
  if (bufferChars == 0) return std::string();
  std::vector<char> buffer(bufferChars);
  const int n =
      LoadStringA(static_cast<HINSTANCE>(m), id, buffer.data(), static_cast<int>(bufferChars));
  return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
}

std::u16string loadStringResourceW(Module m, std::uint32_t id, std::size_t bufferChars) {
  // With a size of 0 LoadStringW would store a pointer to the resource in the buffer instead of
  // copying text.
  if (bufferChars == 0) return std::u16string();
  std::vector<wchar_t> buffer(bufferChars);
  const int n =
      LoadStringW(static_cast<HINSTANCE>(m), id, buffer.data(), static_cast<int>(bufferChars));
  std::u16string text;
  for (int i = 0; i < n; ++i) text += static_cast<char16_t>(buffer[static_cast<std::size_t>(i)]);
  return text;
}

bool fileVersion(const std::string& path, std::uint32_t* versionMs, std::uint32_t* versionLs) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return false;
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return false;
  void* block = nullptr;
  UINT length = 0;
  // The backslash names the root block, VS_FIXEDFILEINFO. block points into data, so the numbers
  // are copied out before data goes.
  if (!VerQueryValueA(data.data(), "\\", &block, &length) || block == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return false;
  }
  // Each value packs two 16-bit numbers: 1.2 in the upper pair is 0x00010002.
  const VS_FIXEDFILEINFO* info = static_cast<const VS_FIXEDFILEINFO*>(block);
  *versionMs = info->dwFileVersionMS;
  *versionLs = info->dwFileVersionLS;
  return true;
}

}  // namespace plat
