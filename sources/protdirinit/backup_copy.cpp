// The backup copy of the protocol directory, copied in 2048-byte blocks.
#include "backup_copy.h"

#include <fstream>

#include "path_names.h"

namespace protdir {

bool copyFileInBlocks(const std::string& source, const std::string& destination) {
  if (destination.empty() || equalIgnoringAsciiCase(source, destination)) return false;
  std::ifstream in(source, std::ios::binary);
  if (!in) return false;
  std::ofstream out(destination, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  char block[kCopyBlockSize];
  for (;;) {
    in.read(block, static_cast<std::streamsize>(sizeof block));
    const std::streamsize got = in.gcount();
    if (got == 0) break;
    if (!out.write(block, got)) return false;
  }
  out.close();
  return !in.bad() && !out.fail();
}

}  // namespace protdir
