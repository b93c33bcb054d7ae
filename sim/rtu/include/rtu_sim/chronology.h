// The chronologies of a simulated RTU: two rings of time-stamped records (digital and analog)
// kept in the station's memory banks, whose control blocks functions 0x19 and 0x1A answer. The
// records are laid out as the RTU's device type does it (0: dates, high byte first, bank 0;
// 257: calendar times, low byte first, bank -1). Reach the state under the model's lock (a
// handler, or RtuModel::withStation()).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "rtu_sim/model.h"

namespace rtusim {

enum class ChronoTable { kDigital = 0, kAnalog = 1 };

// One record as the RTU takes it: its calendar time (the device-type-0 layout stores it as a local
// date), the variable address (15 bits) and the state (digital, 0 or 1) or value (analog).
struct ChronoRecord {
  std::uint32_t time = 0;
  std::uint16_t address = 0;
  std::int32_t value = 0;
};

// Records written `count` at a time: times start, start + period, ...; addresses address,
// address + addressStep, ...; values value, value + valueStep, ... (digital: the lowest bit).
struct ChronoSeries {
  std::uint32_t count = 0;
  std::uint32_t start = 0;
  std::uint32_t period = 60;
  std::uint16_t address = 0;
  std::uint16_t addressStep = 0;
  std::int32_t value = 0;
  std::int32_t valueStep = 0;
};
std::vector<ChronoRecord> chronoSeriesRecords(const ChronoSeries& series);

struct ChronologyRing {
  bool configured = false;  // a station without it answers exception 2
  int deviceType = 0;       // 0 or 257: the layouts of the control block and records
  std::uint16_t bottom = 0;
  std::uint16_t top = 0;
  std::uint16_t pointer = 0;  // where the next record goes
  bool wrapped = false;       // the ring was filled once and started again at bottom
  // The control block's data bytes as they are, in place of the ones built from the ring.
  std::optional<std::vector<std::uint8_t>> controlData;

  // Recording while a download runs: after the afterReads-th memory read (function 0x63) that
  // touches this ring, counted since the ring was set up, its records are written.
  struct PendingWrite {
    std::uint32_t afterReads = 0;
    std::vector<std::vector<std::uint8_t>> records;  // encoded records
  };
  std::vector<PendingWrite> pending;
  std::uint32_t blockReads = 0;
};

struct Chronologies {
  std::array<ChronologyRing, 2> rings;
};

// Record size of a layout: 8 or 10 (device type 0), 6 or 10 (257).
std::uint32_t chronoRecordSize(int deviceType, ChronoTable table);
// The bank byte of function 0x63 that holds a layout's rings: 4 (bank 0) or 3 (bank -1).
std::uint8_t chronoRequestBank(int deviceType);
// A record's bytes in a layout. False when the layout cannot hold it (a device-type-0 date
// outside 1900..2155).
bool encodeChronoRecord(int deviceType, ChronoTable table, const ChronoRecord& record,
                        std::vector<std::uint8_t>* bytes);
// The control block's 7 data bytes: Bottom, Top, Pointeur (order of the layout), 0x80 when
// wrapped.
std::vector<std::uint8_t> chronoControlData(const ChronologyRing& ring);

ChronologyRing& chronologyRing(Station& station, ChronoTable table);
// An empty ring [bottom, top) in a layout (its bank is made when missing); pending writes and the
// read count start again.
void setUpChronology(Station& station, ChronoTable table, int deviceType, std::uint16_t bottom,
                     std::uint16_t top);
// Writes bytes (one record of the layout's size) where the ring's pointer is, as the RTU does:
// when no whole record fits below top any more, it starts again at bottom and the ring counts as
// wrapped. The pointer then points behind the record.
void appendChronoBytes(Station& station, ChronoTable table, const std::vector<std::uint8_t>& bytes);
bool appendChronoRecord(Station& station, ChronoTable table, const ChronoRecord& record);
// Records the RTU writes after the afterReads-th block read of the ring.
bool writeDuringDownload(Station& station, ChronoTable table, std::uint32_t afterReads,
                         const std::vector<ChronoRecord>& records);

}  // namespace rtusim
