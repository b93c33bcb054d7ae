// Files and directories of the bridge's tests: a fresh directory per test and whole-file reads.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zelkmb_test {

// A new empty directory under the system's temporary directory, removed by the destructor.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& tag);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& path() const { return path_; }
  // path() + separator + name.
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// The whole file as bytes; "<missing>" when it cannot be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// The names in a directory, sorted.
std::vector<std::string> DirectoryNames(const std::string& path);

}  // namespace zelkmb_test
