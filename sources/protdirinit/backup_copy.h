// The backup copy made before the protocol directory is changed.
#pragma once

#include <string>

namespace protdir {

// The size of the blocks the copy reads and writes.
inline constexpr std::size_t kCopyBlockSize = 2048;

// Copies source into destination (created or emptied) in blocks of kCopyBlockSize bytes until a
// read gives no more bytes or a write fails. Nothing is copied when destination is empty, when
// either file cannot be opened, or when both names are the same text apart from ASCII case (the
// copy would empty the source). Returns true when the whole source was copied.
bool copyFileInBlocks(const std::string& source, const std::string& destination);

}  // namespace protdir
