// The history upload: every table from the chosen one to the RTU's last, merged by time, one
// line per record.
#pragma once

#include <cstdint>

namespace zelkmb {

// Kind 1 writes Zelk_ChrDG.txt (every table), 2 Zelk_ChrAN.txt (from the analog chronology on),
// 3 Zelk_ChrSP.txt (the sampling tables). 1 when the file was written, else 0.
std::int32_t TransferData(std::int32_t channel, std::int32_t station, std::int32_t kind);

}  // namespace zelkmb
