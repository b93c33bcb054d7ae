// The chronology rig: the simulator's chronologies and the download events recorded.
#include "chronology_fixture.h"

namespace chrono_test {

// Downloads run against the simulated station with a callback that appends to one vector held by
// an accessor function, so a test reads the events back through that accessor once the download
// returns. The vector is static and outlives each fixture object, which is why SetUp empties it.
// Rings are filled and inspected through WithStation, so a test prepares the station first,
// downloads next and looks at the ring last.
std::int32_t ORVAN_API RecordEvent(std::uint32_t station, std::uint32_t rtuByte, std::int32_t event,
                                   std::int32_t table, std::uint32_t p1, std::uint32_t p2) {
  RecordedEvents().push_back({station, rtuByte, event, table, p1, p2});
  return 0;
}

std::vector<Event>& RecordedEvents() {
  static std::vector<Event> events;
  return events;
}

void ChronologyTest::SetUp() {
  TableReaderTest::SetUp();
  RecordedEvents().clear();
}

bool ChronologyTest::Download(std::int32_t table, std::int32_t deviceType, std::uint32_t since,
                              std::uint32_t mode) {
  NewRequest(table, deviceType, since, mode);
  request_.rtuByte = kRtuByte;
  request_.callback = RecordEvent;
  status_ = orvan::DownloadZelkChrono(request_);
  return status_ == orvan::kOk;
}

std::vector<rtusim::ChronoRecord> ChronologyTest::FillRing(rtusim::ChronoTable table,
                                                           int deviceType, std::uint16_t bottom,
                                                           std::uint16_t top, std::uint32_t count,
                                                           std::int32_t valueStep) {
  // The series goes in oldest first and comes back in that order, whereas a download delivers the
  // newest first. The result holds the complete series even when the ring is too small to keep it.
  rtusim::ChronoSeries series;
  series.count = count;
  series.start = kStart;
  series.period = 60;
  series.address = 0x100;
  series.addressStep = 1;
  series.value = 0;
  series.valueStep = valueStep;
  const std::vector<rtusim::ChronoRecord> records = rtusim::chronoSeriesRecords(series);
  WithStation([&](rtusim::Station& st) {
    rtusim::setUpChronology(st, table, deviceType, bottom, top);
    for (const auto& r : records) EXPECT_TRUE(rtusim::appendChronoRecord(st, table, r));
  });
  return records;
}

void ChronologyTest::WithRing(rtusim::ChronoTable table,
                              const std::function<void(rtusim::ChronologyRing&)>& f) {
  WithStation([&](rtusim::Station& st) { f(rtusim::chronologyRing(st, table)); });
}

std::vector<Bytes> ChronologyTest::MemoryReads(const std::vector<Bytes>& requests) {
  std::vector<Bytes> reads;
  for (const Bytes& r : requests) {
    // Keeps six-byte requests that start with 1 and 0x63 and strips those two bytes. 01 63 00 10
    // 04 80 becomes 00 10 04 80: address 0x1000 with its low byte first, bank byte 4, 0x80 bytes.
    if (r.size() == 6 && r[0] == 1 && r[1] == 0x63) reads.push_back(Bytes(r.begin() + 2, r.end()));
  }
  return reads;
}

}  // namespace chrono_test
