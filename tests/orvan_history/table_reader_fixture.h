// The rig of the history table readers: a simulated RTU (station 1) over a lent channel, on the
// virtual clock at kNow in a fixed zone (five hours behind UTC, no daylight saving), with the
// diagnostic log at level 2 in a file of the test program's own and the request of the last
// download kept.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "history/download_request.h"
#include "rtu_sim/model.h"
#include "services_fixture.h"

namespace history_test {

// 2024-03-01 12:00:00 UTC, the clock's calendar time unless a test sets another.
constexpr std::int64_t kNow = 1709294400;

class TableReaderTest : public services_test::ServicesTest {
 protected:
  // The log goes to a directory of that name (with the process id) under the temporary one.
  explicit TableReaderTest(const char* logDirectory) : logDirectory_(logDirectory) {}
  void SetUp() override;
  void TearDown() override;

  // Releases the last result and starts request_ afresh for station 1's `table` on handle_.
  void NewRequest(std::int32_t table, std::int32_t deviceType, std::uint32_t since,
                  std::uint32_t mode);
  // The error of the last download (kOk after a success).
  orvan::Status DownloadError() const { return status_; }
  // The records of the last successful download, in the order of the result.
  std::vector<HistoryRecord> Records();
  std::string ReadLog();
  bool LogHas(const std::string& line);
  // Runs f on station 1 of the simulator.
  void WithStation(const std::function<void(rtusim::Station&)>& f);

  orvan::DownloadRequest request_;
  orvan::Status status_ = orvan::kOk;
  std::string logPath_;

 private:
  const char* logDirectory_;
};

}  // namespace history_test
