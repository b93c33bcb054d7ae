// The table of the library's error codes and their string-table ids.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvan {

constexpr std::size_t kErrorCodeCount = 24;
// Size of the text buffers of OrvanGetErrorStringA / W, terminator included.
constexpr std::size_t kErrorTextSize = 200;

// The code's id in the string table (its position in the ErrorCodeTable), or -1.
int ErrorTextId(std::uint32_t code);

}  // namespace orvan
