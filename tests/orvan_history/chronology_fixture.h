// The chronology reader against a simulated RTU (station 1) over a lent channel, on the virtual
// clock in a fixed zone (five hours behind UTC, no daylight saving), with the diagnostic log at
// level 2 in a file of the test's own and the download events recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "download_event.h"
#include "rtu_sim/chronology.h"
#include "table_reader_fixture.h"

namespace chrono_test {

using history_test::Event;
using history_test::kNow;
using services_test::Bytes;

// The events the download callback of ChronologyTest received.
std::vector<Event>& RecordedEvents();
// The download callback of ChronologyTest: adds the event to RecordedEvents().
std::int32_t ORVAN_API RecordEvent(std::uint32_t station, std::uint32_t rtuByte, std::int32_t event,
                                   std::int32_t table, std::uint32_t p1, std::uint32_t p2);

constexpr std::uint8_t kRtuByte = 7;

class ChronologyTest : public history_test::TableReaderTest {
 protected:
  ChronologyTest() : TableReaderTest("orvan-chronology-tests") {}
  void SetUp() override;

  // Runs the reader on station 1's table with the given request fields; the request (its result,
  // newestTime) stays in request_.
  bool Download(std::int32_t table, std::int32_t deviceType, std::uint32_t since = 0,
                std::uint32_t mode = 0);
  // Sets up station 1's ring and appends `count` records: times kStart, kStart + 60, ...;
  // addresses 0x100, 0x101, ...; values i (digital: i & 1). Gives the records written.
  std::vector<rtusim::ChronoRecord> FillRing(rtusim::ChronoTable table, int deviceType,
                                             std::uint16_t bottom, std::uint16_t top,
                                             std::uint32_t count, std::int32_t valueStep = 1);
  void WithRing(rtusim::ChronoTable table, const std::function<void(rtusim::ChronologyRing&)>& f);
  // The memory reads among the requests since the last call, as (address, bank byte, count).
  std::vector<Bytes> MemoryReads(const std::vector<Bytes>& requests);

  static constexpr std::uint32_t kStart = 1700000000;  // 2023-11-14 22:13:20 UTC
};

}  // namespace chrono_test
