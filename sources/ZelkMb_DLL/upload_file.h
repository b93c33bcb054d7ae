// The upload files: their place (the output directory, the platform's separator and the file
// name, at most 79 characters) and their writing, which never leaves a file cut short.
#pragma once

#include <cstddef>
#include <string>

namespace zelkmb {

constexpr std::size_t kMaxUploadPath = 79;

// directory + separator + fileName into *path; false (path untouched) when that is longer than
// kMaxUploadPath characters.
bool UploadPath(const std::string& directory, const char* fileName, std::string* path);

// Makes `content` the whole file at path (a file of `directory`): written beside it under a
// temporary name, flushed, then put in its place in one step. False when any step fails; the
// file at path is then as it was and the temporary file is gone.
bool WriteUploadFile(const std::string& directory, const std::string& path,
                     const std::string& content);

}  // namespace zelkmb
