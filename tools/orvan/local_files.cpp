// Reading and writing the local files of the tool's commands.
#include "local_files.h"

#include <fstream>
#include <iterator>

namespace orvantool {

// The stream-buffer iterators copy raw bytes without skipping white space. An empty file gives
// true with an empty vector, and a failed open leaves *bytes untouched.
bool ReadLocalFile(const std::string& path, std::vector<std::uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteLocalFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing writes what is still buffered, so the result is tested only afterwards.
  out.close();
  return !out.fail();
}

}  // namespace orvantool
