// Protdir.dbf through the registration update: any file's bytes, then writeZelkRecord. A file
// the tool changes must afterwards be one it accepts, with the ZELK record where it says; a file
// it refuses must be left as it was.
#include "protdir_file.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files.h"

namespace {

std::string g_path;

std::vector<std::uint8_t> ReadAll() {
  std::ifstream in(g_path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("zelk-fuzz-protdir-" + std::to_string(plat::processId()));
  std::filesystem::create_directories(dir);
  g_path = (dir / "Protdir.dbf").string();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(g_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::vector<std::uint8_t> before(data, data + size);
  const protdir::UpdateResult result = protdir::writeZelkRecord(g_path);
  const std::vector<std::uint8_t> after = ReadAll();
  switch (result.status) {
    case protdir::UpdateStatus::kRewritten:
    case protdir::UpdateStatus::kAppended: {
      const auto layout = protdir::checkLayout(after);
      if (!layout || layout->recordCount != result.recordCount) std::abort();
      const auto found = protdir::findZelkRecord(after, *layout);
      if (!found || *found != result.recordIndex) std::abort();
      break;
    }
    case protdir::UpdateStatus::kRefused:
      if (after != before) std::abort();  // a refused file is left untouched
      break;
    default:
      break;
  }
  return 0;
}
