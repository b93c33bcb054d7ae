// The upload files: their names in the output directory and their safe writing.
#include "upload_file.h"

#include "platform/binary_file.h"
#include "platform/files.h"

namespace zelkmb {
namespace {

constexpr char kTemporaryPrefix[] = "Zmb";

bool WriteWhole(const std::string& path, const std::string& content) {
  plat::BinaryFile file;
  return file.open(path, plat::FileMode::kCreate) &&
         file.writeAt(0, content.data(), content.size()) && file.flush();
}

}  // namespace

bool UploadPath(const std::string& directory, const char* fileName, std::string* path) {
  std::string joined = directory;
  joined += plat::pathSeparator();
  joined += fileName;
  if (joined.size() > kMaxUploadPath) return false;
  *path = joined;
  return true;
}

namespace {

// The directory of the file the upload really writes: the output directory (the root when it is
// empty), or the directory of the file a symbolic link at path leads to.
std::string PlaceOf(const std::string& directory, const std::string& path,
                    const std::string& target) {
  if (target == path) {
    return directory.empty() ? std::string(1, plat::pathSeparator()) : directory;
  }
  const std::size_t slash = target.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  return slash == 0 ? target.substr(0, 1) : target.substr(0, slash);
}

}  // namespace

bool WriteUploadFile(const std::string& directory, const std::string& path,
                     const std::string& content) {
  // Through a symbolic link to its file, written beside that file with that file's mode.
  const std::string target = plat::linkTarget(path);
  const std::string place = PlaceOf(directory, path, target);
  // What a writer killed before it could remove its temporary file left.
  plat::removeStaleProcessTempFiles(place, kTemporaryPrefix);
  const std::string temporary = plat::processTempFileName(place, kTemporaryPrefix);
  if (temporary.empty()) return false;
  if (WriteWhole(temporary, content) && plat::copyFileMode(target, temporary) &&
      plat::replaceFile(temporary, target)) {
    return true;
  }
  plat::deleteFile(temporary);
  return false;
}

}  // namespace zelkmb
