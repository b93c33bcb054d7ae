// The sampling-table rig: the simulator's sampling tables and the download events recorded.
#include "sampling_fixture.h"

namespace sampling_test {
namespace {

// One list for the whole process: the reader's callback is a plain function and cannot reach the
// fixture object.
std::vector<Event>& RecordedEvents() {
  static std::vector<Event> events;
  return events;
}

// Drops the first two arguments, so expected events compare only event, table, p1 and p2.
std::int32_t ORVAN_API RecordEvent(std::uint32_t, std::uint32_t, std::int32_t event,
                                   std::int32_t table, std::uint32_t p1, std::uint32_t p2) {
  RecordedEvents().push_back({event, table, p1, p2});
  return 0;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Event& e) {
  return out << "{event " << e.event << ", table " << e.table << ", " << e.p1 << ", " << e.p2
             << "}";
}

// Pointeur equals Bottom and Bouclage is not set here, so the ring starts empty; the default Top
// gives 256 bytes, or 128 words.
rtusim::SamplingTable WordTable(std::uint16_t top) {
  rtusim::SamplingTable t;
  t.deviceType = 0;
  t.osVersion = 5300;
  t.bottom = 0x1000;
  t.top = top;
  t.pointeur = 0x1000;
  t.format = 1;
  t.type = 1;
  t.address = 0x0123;
  t.period = 60;
  return t;
}

// The address goes low byte first and the bank is sent plus 4: (0x1080, 0, 72) gives 01 63 80 10
// 04 48.
Bytes MemoryRead(std::uint16_t address, std::uint8_t bank, std::uint8_t count) {
  return {1,
          0x63,
          static_cast<std::uint8_t>(address & 0xFF),
          static_cast<std::uint8_t>(address >> 8),
          static_cast<std::uint8_t>(bank + 4),
          count};
}

Bytes ControlRead(std::int32_t table) {
  return {1, 0x18, static_cast<std::uint8_t>(table - 3), 0x00};
}

void SamplingTest::SetUp() {
  TableReaderTest::SetUp();
  // The list outlives each test, so events left by an earlier one must go.
  RecordedEvents().clear();
}

void SamplingTest::SetUpTable(std::uint8_t number, const rtusim::SamplingTable& table, int samples,
                              std::uint32_t first) {
  WithStation([&](rtusim::Station& st) {
    rtusim::putSamplingTable(st, number, table);
    // Must come after the table is put and before the recording, which takes its values from here.
    st.state<rtusim::SamplingTables>().tables[number].nextValue = first;
    rtusim::recordGeneratedSamples(st, number, samples);
    // Set last, so the newest sample is at kLast whatever time the recording left.
    st.state<rtusim::SamplingTables>().tables[number].lastSampleTime = kLast;
  });
}

void SamplingTest::WithTable(std::uint8_t number,
                             const std::function<void(rtusim::SamplingTable&)>& f) {
  WithStation([&](rtusim::Station& st) { f(st.state<rtusim::SamplingTables>().tables[number]); });
}

bool SamplingTest::Download(std::int32_t table, std::int32_t deviceType, std::uint32_t osVersion,
                            std::uint32_t since, std::uint32_t mode) {
  NewRequest(table, deviceType, since, mode);
  request_.rtuByte = 9;
  request_.osVersion = osVersion;
  request_.callback = RecordEvent;
  // Discards earlier requests, so the next take shows this download's alone; events are not
  // cleared here.
  TakeRequests();
  status_ = orvan::DownloadZelkSampling(request_);
  return status_ == orvan::kOk;
}

std::vector<std::int32_t> SamplingTest::Values() {
  std::vector<std::int32_t> out;
  for (const HistoryRecord& r : Records()) out.push_back(r.value);
  return out;
}

std::vector<Bytes> SamplingTest::MemoryReads() {
  std::vector<Bytes> reads;
  // Takes the control block requests too, so a later TakeRequests no longer returns them.
  for (const Bytes& r : TakeRequests()) {
    if (r.size() == 6 && r[1] == 0x63) reads.push_back(r);
  }
  return reads;
}

std::vector<Event>& SamplingTest::Events() {
  return RecordedEvents();
}

}  // namespace sampling_test
