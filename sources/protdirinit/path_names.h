// Text helpers for file names and directories, written once for both path styles.
#pragma once

#include <string>

namespace protdir {

// How a directory read from the configuration is normalised.
//  Windows: a trailing backslash is added when missing, then the letters A to Z become lower
//           case (the file system ignores case).
//  Posix:   a trailing slash is added when missing; the case is kept (the file system does not
//           ignore case).
enum class PathStyle { Windows, Posix };

// The style of the platform the program runs on.
PathStyle platformPathStyle();

// The letters A to Z turned into a to z (and the reverse); every other byte is kept.
std::string lowerAscii(std::string text);
std::string upperAscii(std::string text);
bool equalIgnoringAsciiCase(const std::string& a, const std::string& b);

// The file-name part of a path: what follows the last '\\', '/' or ':' (the whole text when
// there is none). Both separators count on every platform, so names written on Windows work.
std::string fileNamePart(const std::string& path);
// The directory part: the text up to and including the last '\\', '/' or ':' (empty when none).
std::string directoryPart(const std::string& path);

// A directory value normalised in the given style; an empty value stays empty.
std::string normaliseDirectory(const std::string& value, PathStyle style);

// dir joined with name: a separator of the style is put between them when dir is not empty and
// does not already end with one.
std::string joinPath(const std::string& dir, const std::string& name, PathStyle style);

}  // namespace protdir
