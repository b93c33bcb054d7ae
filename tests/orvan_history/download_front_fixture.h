// The download front (OrvanDownloadDB and its worker) against the simulated RTU (identification,
// the sampling-table count), with stand-in table readers that deliver, per table, the records a
// test gives them, newer than the table's `since` only, with the readers' events.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download_event.h"
#include "history/download_worker.h"
#include "services_fixture.h"

namespace download_test {

using services_test::Bytes;

using history_test::Event;

// What a stand-in reader saw of the request when it was called.
struct ReaderCall {
  std::int32_t table;
  std::int32_t deviceType;
  std::uint32_t station;
  std::uint32_t osVersion;
  std::uint32_t since;
};

// The low 32 bits of an address, as the events carry it.
std::uint32_t AddressBits(const void* p);

class DownloadFrontTest : public services_test::ServicesTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Back to the state after SetUp for the next case of a table: no stand-in records, failures,
  // calls, events, requests, faults or delivered records.
  void Reset();
  // The stand-in readers' records of a table, in the order a reader delivers them.
  void SetTable(std::int32_t table, std::vector<HistoryRecord> records);
  // Table `table` fails with `error` (the reader is still called).
  void FailTable(std::int32_t table, std::uint32_t error);
  // The readers wait for Open() before reading.
  void CloseGate();
  void Open();

  // OrvanDownloadDB with the recording callback (unless callback is given as null).
  OrvanBool Download(std::int32_t deviceType, std::uint32_t station, std::int32_t firstTable,
                     std::uint32_t osVersion, std::uint32_t mode, bool withCallback = true);
  // Waits for ORVAN_DB_EVENT_END (an asynchronous download); false after a safety limit.
  bool WaitForEnd();

  std::vector<Event> Events();
  std::vector<ReaderCall> Calls();
  std::vector<std::int32_t> TablesRead();
  std::vector<HistoryRecord> Delivered() const;
  std::thread::id EndThread();
  std::string ReadLog();

  HistoryRecord* records_ = nullptr;
  std::int32_t count_ = -7;
  std::string dir_;
};

// Records of `count` samples from `start` every `period` seconds, oldest first (a sampling
// table), or newest first (a chronology) when newestFirst; idents carry the table number.
std::vector<HistoryRecord> Samples(std::int32_t table, std::uint32_t start, std::uint32_t period,
                                   std::uint32_t count, bool newestFirst);

}  // namespace download_test
