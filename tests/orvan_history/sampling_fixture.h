// The sampling-table reader against a simulated RTU (station 1) over a lent channel, on the
// virtual clock in a fixed zone (five hours behind UTC, no daylight saving), with the diagnostic
// log at level 2 in a file of the test's own and the download events recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "rtu_sim/sampling.h"
#include "table_reader_fixture.h"

namespace sampling_test {

using history_test::kNow;
using services_test::Bytes;

struct Event {
  std::int32_t event;
  std::int32_t table;
  std::uint32_t p1;
  std::uint32_t p2;
  bool operator==(const Event& o) const {
    return event == o.event && table == o.table && p1 == o.p1 && p2 == o.p2;
  }
};
std::ostream& operator<<(std::ostream& out, const Event& e);

// Time of the newest sample of the tables the tests set up: 2024-03-01 11:00:00 UTC.
constexpr std::uint32_t kLast = 1709290800;

// A table of device type 0 (version 5300) in bank 0 from 0x1000 to `top`, words (format 1),
// type 1, address 0x0123, one sample a minute.
rtusim::SamplingTable WordTable(std::uint16_t top = 0x1100);

// The memory read request (function 0x63) of `count` bytes at (address, library bank).
Bytes MemoryRead(std::uint16_t address, std::uint8_t bank, std::uint8_t count);
// The control block request of `table`.
Bytes ControlRead(std::int32_t table);

class SamplingTest : public history_test::TableReaderTest {
 protected:
  SamplingTest() : TableReaderTest("orvan-sampling-tests") {}
  void SetUp() override;

  // Puts `table` as the RTU's table `number` (library table number + 3), records `samples`
  // samples with the values first, first + 1, ... and sets the newest sample's time to kLast.
  void SetUpTable(std::uint8_t number, const rtusim::SamplingTable& table, int samples,
                  std::uint32_t first = 0);
  void WithTable(std::uint8_t number, const std::function<void(rtusim::SamplingTable&)>& f);

  // Runs the reader on station 1's table; the request (its result, newestTime) stays in
  // request_.
  bool Download(std::int32_t table, std::int32_t deviceType, std::uint32_t osVersion = 5300,
                std::uint32_t since = 0, std::uint32_t mode = 0);
  // The values of those records.
  std::vector<std::int32_t> Values();
  // The memory reads among the requests since the last call.
  std::vector<Bytes> MemoryReads();
  std::vector<Event>& Events();
};

}  // namespace sampling_test
