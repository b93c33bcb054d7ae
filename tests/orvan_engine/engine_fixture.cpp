// The request engine rig: the simulator behind each kind of transport.
#include "engine_fixture.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "orvan_test_support.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/last_error.h"

namespace engine_test {
namespace {

// Gives each test a reloaded library, a simulated station 1 and an open handle of the kind under
// test. SetUp starts the library before it redirects the log, and hooks the model's frame log
// before the handle opens. Call then sends one request and packs the result, error and both
// buffers into a Reply, while the log file and the arrival ticks tell what happened on the way.
const char kPortName[] = "ZELKSIMCOM7";

// The test log at level 1, in a fresh file.
void LogToTestFile() {
  std::remove(LogFile().c_str());
  ASSERT_EQ(OrvanSetDiagnosticFilename(LogFile().c_str()), 1);
  ASSERT_EQ(OrvanSetDiagnosticMode(1), 1);
}
}  // namespace

const char kTcpAddress[] = "127.0.0.41";

std::string LogFile() {
  // Built once, on the first call; the process id keeps test programs running side by side out of
  // each other's log.
  static const std::string path = [] {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("orvan-engine-tests-" + std::to_string(plat::processId()));
    std::filesystem::create_directories(dir);
    return (dir / "OrvanErr.txt").string();
  }();
  return path;
}

void ReloadLibrary() {
  orvan_test::ReloadLibrary();
  LogToTestFile();
}

std::string ReadLog() {
  std::ifstream in(LogFile(), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

int CountInLog(const std::string& text) {
  const std::string log = ReadLog();
  int n = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

void EngineTest::SetUp() {
  StartLibrary();
  LogToTestFile();
  rtusim::Station& s = model_.addStation(1);
  // Register i holds 0x0100 + i, so reading registers 2 and 3 gives 01 02 01 03 and a shifted
  // address shows.
  for (int i = 0; i < 16; ++i) s.registers[i] = static_cast<std::uint16_t>(0x0100 + i);
  s.bits[3] = 1;
  model_.setFrameLog(
      [this](const std::string&, const char* direction, const std::uint8_t*, std::size_t) {
        if (std::strcmp(direction, "rx") != 0) return;
        std::lock_guard<std::mutex> lock(arrivalsMutex_);
        arrivals_.push_back(plat::tickCount());
      });
  OpenHandle(kind(), {kPortName, kTcpAddress});
}

void EngineTest::TearDown() {
  StopRig();
}

Reply EngineTest::Call(const Bytes& content, bool checkCarrier) {
  Reply r;
  r.request = content;
  // Room for the check bytes, counted in the size passed on: 6 bytes of content go in as 8.
  r.request.push_back(0);
  r.request.push_back(0);
  std::uint8_t answer[260];
  std::memset(answer, 0xEE, sizeof answer);
  r.length = 0xDEADu;
  plat::setLastError(0);
  r.result =
      OrvanJBusRequest(handle_, r.request.data(), static_cast<std::int32_t>(r.request.size()),
                       answer, &r.length, checkCarrier ? 1 : 0);
  r.error = plat::getLastError();
  // A length left at 0xDEAD is above 260, so the whole buffer is shown, as for length 0.
  std::size_t shown = (r.length > 0 && r.length <= sizeof answer) ? r.length : sizeof answer;
  r.answer.assign(answer, answer + shown);
  return r;
}

std::vector<std::uint32_t> EngineTest::ArrivalTicks() {
  std::lock_guard<std::mutex> lock(arrivalsMutex_);
  return arrivals_;
}

}  // namespace engine_test
