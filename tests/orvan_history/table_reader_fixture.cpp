// The table readers' rig: the fixed zone and clock, the test's own log, the last request.
#include "table_reader_fixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/files.h"

namespace history_test {

// The process id in the directory name keeps test programs running at the same time out of each
// other's log. Tests of one process share the path, so the old file is removed before logging
// starts.
void TableReaderTest::SetUp() {
  plat::setTimeZone("EST5");
  ServicesTest::SetUp();
  clock_.setTime(kNow);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    (logDirectory_ + ("-" + std::to_string(plat::processId())));
  std::filesystem::create_directories(dir);
  logPath_ = (dir / "OrvanErr.txt").string();
  std::remove(logPath_.c_str());
  ASSERT_EQ(OrvanSetDiagnosticFilename(logPath_.c_str()), 1);
  ASSERT_EQ(OrvanSetDiagnosticMode(2), 1);
}

// The result is released and cleared before the base class tears down, and the zone goes back to
// UTC0 for the tests that follow.
void TableReaderTest::TearDown() {
  if (request_.tableResult != nullptr) orvan::ReleaseTableResult(request_.tableResult);
  request_.tableResult = nullptr;
  ServicesTest::TearDown();
  plat::setTimeZone("UTC0");
}

void TableReaderTest::NewRequest(std::int32_t table, std::int32_t deviceType, std::uint32_t since,
                                 std::uint32_t mode) {
  // Must come before the reset below, which would lose the pointer.
  if (request_.tableResult != nullptr) orvan::ReleaseTableResult(request_.tableResult);
  request_ = orvan::DownloadRequest{};
  request_.handle = handle_;
  request_.deviceType = deviceType;
  request_.station = 1;
  request_.table = table;
  request_.mode = mode;
  request_.since = since;
  // Starts at `since`, so a download that finds nothing leaves the resume time unchanged.
  request_.newestTime = since;
}

// Returns copies, which stay valid after the result is released; without a result the vector is
// empty.
std::vector<HistoryRecord> TableReaderTest::Records() {
  std::vector<HistoryRecord> out;
  if (request_.tableResult == nullptr) return out;
  const HistoryRecord* r = orvan::RecordsOf(request_.tableResult);
  out.assign(r, r + request_.tableResult->count);
  return out;
}

std::string TableReaderTest::ReadLog() {
  // Binary mode keeps the "\r\n" that `LogHas` looks for.
  std::ifstream in(logPath_, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Matches up to the line's end, so "Shift = 3" is not found in "Shift = 30".
bool TableReaderTest::LogHas(const std::string& line) {
  return ReadLog().find(" : " + line + "\r\n") != std::string::npos;
}

void TableReaderTest::WithStation(const std::function<void(rtusim::Station&)>& f) {
  model_.withStation(1, f);
}

}  // namespace history_test
