// Pieces several benches share: the timed register read and the simulated RTU full of history.
#include "bench_support.h"

#include "rtu_sim/chronology.h"
#include "rtu_sim/sampling.h"
#include "rtu_sim/zelk_variables.h"

namespace bench {
namespace {

constexpr std::uint32_t kStart = 1704067200;     // 2024-01-01 00:00:00 UTC
constexpr std::uint16_t kSamplingRing = 0x0C00;  // bytes: 1536 samples of 2 bytes

// Fills a chronology ring until it has wrapped: every slot holds a record.
void FullChronology(rtusim::Station& st, rtusim::ChronoTable table, std::uint16_t bottom,
                    std::uint16_t top, std::uint32_t period) {
  rtusim::setUpChronology(st, table, 0, bottom, top);
  const std::uint32_t capacity = (top - bottom) / rtusim::chronoRecordSize(0, table);
  for (std::uint32_t i = 0; i < capacity + 7; ++i) {
    rtusim::appendChronoRecord(st, table,
                               {kStart + i * period, static_cast<std::uint16_t>(0x100 + i % 64),
                                static_cast<std::int32_t>(i)});
  }
}

// Full sampling tables of 16-bit samples, 20 to a bank from bank 1.
void FullSamplingTables(rtusim::Station& st, int count) {
  for (int n = 0; n < count; ++n) {
    rtusim::SamplingTable t;
    t.deviceType = 0;
    t.osVersion = kHistoryOs;
    t.bankOrg = static_cast<std::uint8_t>(1 + n / 20);
    t.bottom = t.pointeur = static_cast<std::uint16_t>(0x0400 + (n % 20) * kSamplingRing);
    t.top = static_cast<std::uint16_t>(t.bottom + kSamplingRing);
    t.format = 1;
    t.type = 1;
    t.address = static_cast<std::uint16_t>(0x200 + n);
    t.period = 60u * static_cast<std::uint32_t>(1 + n % 5);
    rtusim::putSamplingTable(st, static_cast<std::uint8_t>(n), t);
    rtusim::recordGeneratedSamples(st, static_cast<std::uint8_t>(n), kSamplingRing / 2 + 11);
  }
}

}  // namespace

bool ReadTenRegisters(ComHandle handle) {
  std::uint8_t request[8] = {1, 0x03, 0x00, 0x00, 0x00, 10, 0, 0};
  std::uint8_t answer[260];
  std::uint32_t length = 0;
  return OrvanJBusRequest(handle, request, 8, answer, &length, 0) == 1 && length == 25;
}

void FillHistory(rtusim::Station& st, int samplingTables, std::uint32_t analogPeriod) {
  st.state<rtusim::MemoryBanks>().put(4, 0x01D0, {static_cast<std::uint8_t>(samplingTables)});
  FullChronology(st, rtusim::ChronoTable::kDigital, 0x0200, 0x7A00, 60);
  FullChronology(st, rtusim::ChronoTable::kAnalog, 0x8000, 0xFF00, analogPeriod);
  FullSamplingTables(st, samplingTables);
}

}  // namespace bench
