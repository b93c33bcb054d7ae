// Code-page conversions (Win32 pass-through: the system's ANSI and OEM code pages).
#include "platform/codepage.h"

#include <windows.h>

#include <vector>

#include "platform/last_error.h"

namespace plat {

// The conversions to and from UTF-16 call Win32 twice, first without a buffer to learn the size
// and then to fill it. Lengths are passed explicitly, so embedded NULs are converted and no
// terminator is counted. Empty input returns early because these calls reject a length of 0. The
// casts between char16_t and wchar_t rely on both being 16 bits wide on Windows.
bool ansiToWide(const std::string& in, std::u16string* out) {
  if (out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  out->clear();
  if (in.empty()) return true;
  int n = MultiByteToWideChar(CP_ACP, 0, in.data(), static_cast<int>(in.size()), nullptr, 0);
  if (n <= 0) return false;
  std::vector<wchar_t> buffer(static_cast<std::size_t>(n));
  n = MultiByteToWideChar(CP_ACP, 0, in.data(), static_cast<int>(in.size()), buffer.data(), n);
  if (n <= 0) return false;
  out->assign(buffer.begin(), buffer.begin() + n);
  return true;
}

bool wideToAnsi(const std::u16string& in, std::string* out) {
  if (out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  out->clear();
  if (in.empty()) return true;
  const auto* wide = reinterpret_cast<const wchar_t*>(in.data());
  int length = static_cast<int>(in.size());
  BOOL usedDefault = FALSE;
  int n = WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  std::vector<char> buffer(static_cast<std::size_t>(n));
  // Asks for usedDefault, which Windows sets when a character has no ANSI equivalent and the
  // default character was written in its place.
  n = WideCharToMultiByte(CP_ACP, 0, wide, length, buffer.data(), n, nullptr, &usedDefault);
  if (n <= 0) return false;
  out->assign(buffer.begin(), buffer.begin() + n);
  // Here false does not mean an empty result: out already holds the text with the substitutes in
  // it.
  if (usedDefault) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
  }
  return true;
}

std::string oemToAnsi(const std::string& in) {
  std::string out = in;
  // The Buff form converts exactly the given number of bytes and needs no terminator, so a copy of
  // the input already has the right size.
  if (!out.empty()) OemToCharBuffA(in.data(), &out[0], static_cast<DWORD>(in.size()));
  return out;
}

std::string ansiToOem(const std::string& in) {
  std::string out = in;
  if (!out.empty()) CharToOemBuffA(in.data(), &out[0], static_cast<DWORD>(in.size()));
  return out;
}

std::string ansiToUtf8(const std::string& in) {
  std::u16string wide;
  // A failed conversion and an empty input both give an empty string.
  if (!ansiToWide(in, &wide) || wide.empty()) return std::string();
  const auto* w = reinterpret_cast<const wchar_t*>(wide.data());
  int length = static_cast<int>(wide.size());
  int n = WideCharToMultiByte(CP_UTF8, 0, w, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, length, &out[0], n, nullptr, nullptr);
  return out;
}

}  // namespace plat
