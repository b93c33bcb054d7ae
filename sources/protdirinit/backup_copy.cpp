// The backup copy of the protocol directory, copied in 2048-byte blocks.
#include "backup_copy.h"

#include <cstdint>

#include "path_names.h"
#include "platform/binary_file.h"

namespace protdir {

bool copyFileInBlocks(const std::string& source, const std::string& destination) {
  if (destination.empty() || equalIgnoringAsciiCase(source, destination)) return false;
  plat::BinaryFile in;
  if (!in.open(source, plat::FileMode::kRead)) return false;
  plat::BinaryFile out;
  if (!out.open(destination, plat::FileMode::kCreate)) return false;
  char block[kCopyBlockSize];
  for (std::uint64_t offset = 0;;) {
    std::size_t got = 0;
    if (!in.readAt(offset, block, sizeof block, &got)) return false;
    if (got == 0) break;
    if (!out.writeAt(offset, block, got)) return false;
    offset += got;
  }
  // On the disk before the protocol directory is changed.
  return out.flush();
}

}  // namespace protdir
