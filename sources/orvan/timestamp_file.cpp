// The timestamp file. Placeholder until the file itself lands: nothing is stored.
#include "timestamp_file.h"

namespace orvan {

void SetUpTimestampFile() {}

void CloseTimestampFileMutex() {}

bool ReadTimestamps(std::uint32_t, std::uint32_t, std::int32_t, std::int32_t, std::uint32_t*,
                    std::int32_t*) {
  return false;
}

bool WriteTimestamps(std::uint32_t, std::uint32_t, std::int32_t, std::int32_t,
                     const std::uint32_t*) {
  return false;
}

}  // namespace orvan
