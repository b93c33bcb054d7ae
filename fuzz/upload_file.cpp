// The transfer bridge's upload file writer: a directory and file name from the input, any
// content, written over a file of the input's bytes. A write that reports success leaves exactly
// the content; a failed one leaves the old file as it was.
//
// Input: file name text (length first), old content length (16 bits) and bytes, then the content.
#include "upload_file.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/files.h"

namespace {

std::string g_dir;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zfu-" + std::to_string(plat::processId()));
  std::filesystem::create_directories(dir);
  g_dir = dir.string();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  std::string name = in.text(40);
  // Only plain names inside the scratch directory.
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == '\0' || c == '.') c = '_';
  }
  if (name.empty()) name = "UPLOAD";
  const std::vector<std::uint8_t> oldBytes = in.bytes(in.u16());
  const std::vector<std::uint8_t> newBytes = in.rest();
  const std::string old(oldBytes.begin(), oldBytes.end());
  const std::string content(newBytes.begin(), newBytes.end());
  std::string path;
  if (!zelkmb::UploadPath(g_dir, name.c_str(), &path)) return 0;
  if (path.size() > zelkmb::kMaxUploadPath) std::abort();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(old.data(), static_cast<std::streamsize>(old.size()));
  }
  const bool written = zelkmb::WriteUploadFile(g_dir, path, content);
  if (ReadAll(path) != (written ? content : old)) std::abort();
  std::filesystem::remove(path);
  // Nothing else is left in the directory (no temporary file).
  if (!std::filesystem::is_empty(g_dir)) std::abort();
  return 0;
}
