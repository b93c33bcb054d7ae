// Code-page conversions: ANSI (Windows-1252 on POSIX), OEM (CP850 on POSIX) and wide (UTF-16).
#pragma once

#include <string>

namespace plat {

// MultiByteToWideChar(CP_ACP) / WideCharToMultiByte(CP_ACP) shaped. Return false when a character
// cannot be converted (the output is then unspecified).
bool ansiToWide(const std::string& in, std::u16string* out);
bool wideToAnsi(const std::u16string& in, std::string* out);
// OemToCharA / CharToOemA shaped: byte-for-byte conversions between OEM and ANSI.
std::string oemToAnsi(const std::string& in);
std::string ansiToOem(const std::string& in);
// UTF-8 helpers for POSIX programs that print ANSI text.
std::string ansiToUtf8(const std::string& in);

}  // namespace plat
