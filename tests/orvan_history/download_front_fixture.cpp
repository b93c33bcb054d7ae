// The download front rig: stand-in table readers in place of the library's own.
#include "download_front_fixture.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "platform/last_error.h"

namespace download_test {
namespace {

// Shared with the stand-in readers and the callback, which may run on a download's thread.
struct Shared {
  // Held for each access to the members below, both by the test's own methods and by the reader
  // and callback, since a download may run on another thread.
  std::mutex mutex;
  // Signalled when a reader call is recorded, when the gate opens and when the end event arrives,
  // so each waiter checks its own predicate on waking.
  std::condition_variable changed;
  std::map<std::int32_t, std::vector<HistoryRecord>> tables;
  std::map<std::int32_t, std::uint32_t> failures;
  std::vector<ReaderCall> calls;
  std::vector<Event> events;
  bool gateOpen = true;
  bool ended = false;
  // Holds a meaningful value only once `ended` is true; Reset() does not clear it.
  std::thread::id endThread;
};

Shared& State() {
  static Shared shared;
  return shared;
}

// Copies the matching records while locked, then builds the table result and sends its events
// unlocked. RecordEvent locks the same non-recursive mutex, so an event sent with it held could
// deadlock.
orvan::Status StandInReader(orvan::DownloadRequest& r) {
  Shared& s = State();
  std::vector<HistoryRecord> records;
  std::uint32_t error = 0;
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    // Recorded before the gate and the failure lookup, so a held or failing table still counts as
    // called.
    s.calls.push_back({r.table, r.deviceType, r.station, r.osVersion, r.since});
    s.changed.notify_all();
    // The wait releases the mutex, which lets the test thread inspect the state or call Open()
    // meanwhile.
    s.changed.wait(lock, [&] { return s.gateOpen; });
    auto failure = s.failures.find(r.table);
    if (failure != s.failures.end()) error = failure->second;
    // A table the test never set gets an empty entry here, so it reads as a success with no
    // records.
    for (const HistoryRecord& h : s.tables[r.table]) {
      if (h.time > r.since) records.push_back(h);
    }
  }
  // Leaves before any allocation or event, so a failing table hands no result to the request.
  if (error != 0) return error;
  const auto n = static_cast<std::uint32_t>(records.size());
  orvan::TableResult* result = orvan::AllocateTableResult(static_cast<std::uint32_t>(r.table), n);
  if (result == nullptr) return ORVAN_E_OUT_OF_MEMORY;
  if (n > 0) orvan::SendDownloadEvent(r, ORVAN_DB_EVENT_TABLE_SIZE, r.table, 0, n);
  // Starts at `since`, so an empty table leaves the mark unchanged. The loop takes the maximum,
  // because in a chronology the newest record comes first.
  std::uint32_t newest = r.since;
  for (std::uint32_t i = 0; i < n; ++i) {
    orvan::RecordsOf(result)[i] = records[i];
    if (records[i].time > newest) newest = records[i].time;
  }
  if (n > 0) orvan::SendDownloadEvent(r, ORVAN_DB_EVENT_PROGRESS, r.table, n, n);
  result->count = n;
  r.tableResult = result;
  r.newestTime = newest;
  return orvan::kOk;
}

std::int32_t ORVAN_API RecordEvent(std::uint32_t station, std::uint32_t rtuByte, std::int32_t event,
                                   std::int32_t table, std::uint32_t p1, std::uint32_t p2) {
  Shared& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.events.push_back({station, rtuByte, event, table, p1, p2});
  if (event == ORVAN_DB_EVENT_END) {
    s.ended = true;
    s.endThread = std::this_thread::get_id();
    s.changed.notify_all();
  }
  return 0;
}

}  // namespace

// Where pointers are 64 bits wide the upper half is dropped, so two results can be compared with
// each other but not turned back into a pointer.
std::uint32_t AddressBits(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// The ident depends on the table and k alone, not on the times: table 3 with k = 2 gives
// 0x80000302. A k above 255 would run into the table bits.
std::vector<HistoryRecord> Samples(std::int32_t table, std::uint32_t start, std::uint32_t period,
                                   std::uint32_t count, bool newestFirst) {
  std::vector<HistoryRecord> out;
  for (std::uint32_t i = 0; i < count; ++i) {
    // With start 100, period 10 and count 3, newestFirst yields the times 120, 110, 100; each k
    // keeps its time and ident in either order.
    const std::uint32_t k = newestFirst ? count - 1 - i : i;
    out.push_back({start + k * period, 0x80000000u | static_cast<std::uint32_t>(table) << 8 | k,
                   static_cast<std::int32_t>(k)});
  }
  return out;
}

void DownloadFrontTest::Reset() {
  {
    Shared& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.tables.clear();
    s.failures.clear();
    s.calls.clear();
    s.events.clear();
    s.gateOpen = true;
    s.ended = false;
  }
  if (records_ != nullptr) OrvanFree(records_);
  records_ = nullptr;
  // No real count is negative, so a -7 that is still there shows that the call did not write its
  // output.
  count_ = -7;
  model_.clearFaults();
  TakeRequests();
}

void DownloadFrontTest::SetUp() {
  ServicesTest::SetUp();
  Reset();
  orvan::ReplaceTableReaders({StandInReader, StandInReader});
  // Identification re-uses the remembered log-on.
  LogonInfo info = {};
  ASSERT_EQ(OrvanLogon(handle_, 1, "", 0, ORVAN_LOGON_MODE_REMEMBER, &info, 0), 1);
  // The process id keeps test processes running at the same time out of each other's logs.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("orvan-download-tests-" + std::to_string(plat::processId()));
  std::filesystem::create_directories(dir);
  dir_ = dir.string();
  // Drops the requests of the log-on above, so a test sees only those of its own download.
  TakeRequests();
}

void DownloadFrontTest::TearDown() {
  // Lets a reader go on that is still held at the gate, for instance after a failed assertion.
  Open();
  if (records_ != nullptr) OrvanFree(records_);
  orvan::ReplaceTableReaders({nullptr, nullptr});
  ServicesTest::TearDown();
}

void DownloadFrontTest::SetTable(std::int32_t table, std::vector<HistoryRecord> records) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().tables[table] = std::move(records);
}

void DownloadFrontTest::FailTable(std::int32_t table, std::uint32_t error) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().failures[table] = error;
}

void DownloadFrontTest::CloseGate() {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().gateOpen = false;
}

void DownloadFrontTest::Open() {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().gateOpen = true;
  State().changed.notify_all();
}

OrvanBool DownloadFrontTest::Download(std::int32_t deviceType, std::uint32_t station,
                                      std::int32_t firstTable, std::uint32_t osVersion,
                                      std::uint32_t mode, bool withCallback) {
  // Releases the previous array and resets both outputs, so what a test finds there afterwards
  // comes from this call. An asynchronous download writes them later, from its own thread.
  if (records_ != nullptr) OrvanFree(records_);
  records_ = nullptr;
  count_ = -7;
  return OrvanDownloadDB(handle_, deviceType, station, 0, firstTable, osVersion, mode, 0,
                         withCallback ? RecordEvent : nullptr, &records_, &count_, 0);
}

bool DownloadFrontTest::WaitForEnd() {
  Shared& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  // A safety limit only: the download ends well before it.
  return s.changed.wait_for(lock, std::chrono::seconds(20), [&] { return s.ended; });
}

std::vector<Event> DownloadFrontTest::Events() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().events;
}

std::vector<ReaderCall> DownloadFrontTest::Calls() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().calls;
}

std::vector<std::int32_t> DownloadFrontTest::TablesRead() {
  std::vector<std::int32_t> tables;
  for (const ReaderCall& c : Calls()) tables.push_back(c.table);
  return tables;
}

std::vector<HistoryRecord> DownloadFrontTest::Delivered() const {
  if (records_ == nullptr || count_ <= 0) return {};
  return std::vector<HistoryRecord>(records_, records_ + count_);
}

std::thread::id DownloadFrontTest::EndThread() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().endThread;
}

std::string DownloadFrontTest::ReadLog() {
  std::ifstream in(dir_ + "/OrvanErr.txt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace download_test
