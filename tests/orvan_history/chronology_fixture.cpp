// The chronology rig: the simulator's chronologies and the download events recorded.
#include "chronology_fixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/files.h"

namespace chrono_test {

std::int32_t ORVAN_API RecordEvent(std::uint32_t station, std::uint32_t rtuByte, std::int32_t event,
                                   std::int32_t table, std::uint32_t p1, std::uint32_t p2) {
  RecordedEvents().push_back({station, rtuByte, event, table, p1, p2});
  return 0;
}

std::ostream& operator<<(std::ostream& out, const Event& e) {
  return out << "{" << e.station << "," << e.rtuByte << ", event " << e.event << ", table "
             << e.table << ", " << e.p1 << ", " << e.p2 << "}";
}

std::vector<Event>& RecordedEvents() {
  static std::vector<Event> events;
  return events;
}

void ChronologyTest::SetUp() {
  plat::setTimeZone("EST5");
  ServicesTest::SetUp();
  clock_.setTime(kNow);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("orvan-chronology-tests-" + std::to_string(plat::processId()));
  std::filesystem::create_directories(dir);
  logPath_ = (dir / "OrvanErr.txt").string();
  std::remove(logPath_.c_str());
  ASSERT_EQ(OrvanSetDiagnosticFilename(logPath_.c_str()), 1);
  ASSERT_EQ(OrvanSetDiagnosticMode(2), 1);
  RecordedEvents().clear();
}

void ChronologyTest::TearDown() {
  if (request_.tableResult != nullptr) orvan::ReleaseTableResult(request_.tableResult);
  request_.tableResult = nullptr;
  ServicesTest::TearDown();
  plat::setTimeZone("UTC0");
}

bool ChronologyTest::Download(std::int32_t table, std::int32_t deviceType, std::uint32_t since,
                              std::uint32_t mode) {
  if (request_.tableResult != nullptr) orvan::ReleaseTableResult(request_.tableResult);
  request_ = orvan::DownloadRequest{};
  request_.handle = handle_;
  request_.deviceType = deviceType;
  request_.station = 1;
  request_.rtuByte = kRtuByte;
  request_.table = table;
  request_.mode = mode;
  request_.since = since;
  request_.newestTime = since;
  request_.callback = RecordEvent;
  status_ = orvan::DownloadZelkChrono(request_);
  return status_ == orvan::kOk;
}

std::vector<HistoryRecord> ChronologyTest::Records() {
  std::vector<HistoryRecord> out;
  if (request_.tableResult == nullptr) return out;
  const HistoryRecord* r = orvan::RecordsOf(request_.tableResult);
  out.assign(r, r + request_.tableResult->count);
  return out;
}

std::vector<rtusim::ChronoRecord> ChronologyTest::FillRing(rtusim::ChronoTable table,
                                                           int deviceType, std::uint16_t bottom,
                                                           std::uint16_t top, std::uint32_t count,
                                                           std::int32_t valueStep) {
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

void ChronologyTest::WithStation(const std::function<void(rtusim::Station&)>& f) {
  model_.withStation(1, f);
}

std::vector<Bytes> ChronologyTest::MemoryReads(const std::vector<Bytes>& requests) {
  std::vector<Bytes> reads;
  for (const Bytes& r : requests) {
    if (r.size() == 6 && r[0] == 1 && r[1] == 0x63) reads.push_back(Bytes(r.begin() + 2, r.end()));
  }
  return reads;
}

std::string ChronologyTest::ReadLog() {
  std::ifstream in(logPath_, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool ChronologyTest::LogHas(const std::string& line) {
  return ReadLog().find(" : " + line + "\r\n") != std::string::npos;
}

}  // namespace chrono_test
