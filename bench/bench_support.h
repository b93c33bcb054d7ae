// Pieces several benches share: the read that most of them time, and a simulated RTU full of
// history records.
#pragma once

#include <cstdint>

#include "orvan.h"
#include "rtu_sim/model.h"

namespace bench {

// OrvanJBusRequest reading registers 0 to 9 of station 1; true for a whole answer (25 bytes).
bool ReadTenRegisters(ComHandle handle);

// Fills station st (device type 0, OS 5300) with history until every ring has wrapped: the
// digital chronology (a record a minute), the analog one (a record every analogPeriod seconds)
// and samplingTables sampling tables of 16-bit samples (20 to a bank from bank 1), all from
// 2024-01-01 00:00 UTC.
void FillHistory(rtusim::Station& st, int samplingTables, std::uint32_t analogPeriod);

constexpr std::uint32_t kHistoryOs = 5300;

}  // namespace bench
