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

bool WriteUploadFile(const std::string& directory, const std::string& path,
                     const std::string& content) {
  // An empty directory stands for the root, where the file itself goes.
  const std::string place = directory.empty() ? std::string(1, plat::pathSeparator()) : directory;
  const std::string temporary = plat::tempFileName(place, kTemporaryPrefix);
  if (temporary.empty()) return false;
  if (WriteWhole(temporary, content) && plat::replaceFile(temporary, path)) return true;
  plat::deleteFile(temporary);
  return false;
}

}  // namespace zelkmb
