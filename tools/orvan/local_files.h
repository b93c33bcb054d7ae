// Local files the commands read and write (program images, file-store contents).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvantool {

// The whole file; false when it cannot be read.
bool ReadLocalFile(const std::string& path, std::vector<std::uint8_t>* bytes);
// Creates or replaces path with bytes; false when it cannot be written.
bool WriteLocalFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace orvantool
