// The download front with stand-in table readers: device types, identification, the table range,
// failing tables, the merge, the events, asynchronous mode and the argument checks.
#include <algorithm>
#include <cstdio>
#include <thread>

#include "download_front_fixture.h"
#include "platform/last_error.h"

namespace download_test {
namespace {

// A nonzero version counts as known, so it does not by itself cause identification.
constexpr std::uint32_t kOs = 5130;

// Equal times pass, as do lists of none or one; only a step back in time fails.
bool TimeOrdered(const std::vector<HistoryRecord>& records) {
  for (std::size_t i = 1; i < records.size(); ++i) {
    if (records[i].time < records[i - 1].time) return false;
  }
  return true;
}

// Duplicates stay in the list, so comparing two results finds a lost record as well as one
// delivered twice, whatever the order of equal times.
std::vector<std::uint32_t> SortedIdents(std::vector<HistoryRecord> records) {
  std::vector<std::uint32_t> idents;
  for (const HistoryRecord& r : records) idents.push_back(r.ident);
  std::sort(idents.begin(), idents.end());
  return idents;
}

// Both ends are included; first above last gives an empty list.
std::vector<std::int32_t> Range(std::int32_t first, std::int32_t last) {
  std::vector<std::int32_t> v;
  for (std::int32_t t = first; t <= last; ++t) v.push_back(t);
  return v;
}

// Tells whether a download identified the station, by looking for 0x1F in the second byte of a
// request. The size check keeps shorter requests from being read past their end.
bool HasLogonRequest(const std::vector<Bytes>& requests) {
  return std::any_of(requests.begin(), requests.end(),
                     [](const Bytes& r) { return r.size() > 1 && r[1] == 0x1F; });
}

TEST_F(DownloadFrontTest, DeviceTypeIsStoredWithBits8To15) {
  struct Case {
    std::int32_t given;
    std::int32_t stored;  // what the reader sees; -2: no reader called
    std::uint32_t tableError;
  };
  const Case cases[] = {{5, 0, 0},
                        {0, 0, 0},
                        {2, 0, 0},
                        {0x10005, 0, 0},
                        {257, 257, 0},
                        {0x101, 257, 0},
                        {256, -2, ORVAN_E_NOT_IMPLEMENTED},
                        {0x301, -2, ORVAN_E_INVALID_DEVICE_TYPE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    Reset();
    // A table that cannot be read fails the download.
    ASSERT_EQ(Download(c.given, 1, 1, kOs, 0), c.stored == -2 ? 0 : 1);
    EXPECT_FALSE(HasLogonRequest(TakeRequests()));
    const std::vector<ReaderCall> calls = Calls();
    if (c.stored == -2) {
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(LastError(), c.tableError);
    } else {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].deviceType, c.stored);
    }
  }
}

TEST_F(DownloadFrontTest, IdentifiesUnlessStationDeviceTypeAndVersionAreKnown) {
  struct Case {
    std::uint32_t station;
    std::int32_t deviceType;
    std::uint32_t osVersion;
    bool identifies;
  };
  // The first case has all three values known. The next three each lack one of them (station 0,
  // device type -1, version 0), and the last lacks all three.
  const Case cases[] = {
      {1, 0, kOs, false}, {0, 0, kOs, true}, {1, -1, kOs, true}, {1, 0, 0, true}, {0, -1, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.station) + " " + std::to_string(c.deviceType) + " " +
                 std::to_string(c.osVersion));
    Reset();
    // These values differ from those passed in, so the checks below can tell an identified value
    // (version 5203) from one taken over from the caller (5130).
    Configure("[logon 1]\ndevice_type = 257\nrtu_byte = 9\nos_version = 5203\n");
    ASSERT_EQ(Download(c.deviceType, c.station, 2, c.osVersion, 0), 1) << std::hex << LastError();
    EXPECT_EQ(HasLogonRequest(TakeRequests()), c.identifies);
    const std::vector<ReaderCall> calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    if (c.identifies) {
      EXPECT_EQ(calls[0].station, 1u);
      EXPECT_EQ(calls[0].deviceType, 257);
      EXPECT_EQ(calls[0].osVersion, 5203u);
      // The events carry the identified station and rtuByte.
      EXPECT_EQ(Events().front(), (Event{1, 9, ORVAN_DB_EVENT_TABLE_BEGIN, 2, 0, 0}));
    } else {
      EXPECT_EQ(calls[0].deviceType, c.deviceType);
      EXPECT_EQ(calls[0].osVersion, c.osVersion);
    }
  }
}

// The simulated RTU reports 2, which has no bits 8 to 15, so the reader must see 0, just as when a
// caller passes 2.
TEST_F(DownloadFrontTest, IdentifiedDeviceTypeIsStoredTheSameWay) {
  Configure("[logon 1]\ndevice_type = 2\n");
  ASSERT_EQ(Download(-1, 1, 1, kOs, 0), 1);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].deviceType, 0);
}

// When identification fails the call itself returns 0. The callback still gets its end event, with
// table -1 in place of the -2 of a finished download, and no table event comes before it.
TEST_F(DownloadFrontTest, FailedIdentificationEndsTheDownload) {
  Inject("exception:4");
  ASSERT_EQ(Download(-1, 1, 1, kOs, ORVAN_DB_ALL_TABLES), 0);
  EXPECT_EQ(LastError(), ORVAN_E_COMM + 4);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(Events(), (std::vector<Event>{{1, 0, ORVAN_DB_EVENT_END, -1, 0, 0}}));
  EXPECT_EQ(records_, nullptr);
  EXPECT_EQ(count_, -7);  // the outputs are not written
}

TEST_F(DownloadFrontTest, AllTablesOnDeviceType0EndsAtTheSamplingTableCount) {
  struct Case {
    std::int32_t first;
    std::vector<std::int32_t> tables;
  };
  // The count byte 4 covers sampling tables only. They follow the two chronologies, so the last
  // table is 2 + 4 = 6. Starting at 7 reads nothing and still succeeds.
  const Case cases[] = {{1, Range(1, 6)}, {3, Range(3, 6)}, {6, {6}}, {7, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    Reset();
    Configure("[memory 1]\nbank 0 0x01D0 = 04\n");
    ASSERT_EQ(Download(0, 1, c.first, kOs, ORVAN_DB_ALL_TABLES), 1) << std::hex << LastError();
    EXPECT_EQ(TablesRead(), c.tables);
    // One byte at 0x01D0 of bank 0 (sent as bank 4).
    const std::vector<Bytes> requests = TakeRequests();
    ASSERT_FALSE(requests.empty());
    // The device type, station and version are known here, so reading the count is the first
    // request of the download.
    EXPECT_EQ(requests[0], (Bytes{1, 0x63, 0xD0, 0x01, 4, 1}));
    EXPECT_EQ(count_, 0);
    // A download without records still delivers an array, which the end event names by its
    // address.
    ASSERT_NE(records_, nullptr);
    EXPECT_EQ(Events().back(), (Event{1, 0, ORVAN_DB_EVENT_END, -2, AddressBits(records_), 0}));
  }
}

// Without the table count there is no range to read, so the injected exception fails the whole
// call before any reader runs, unlike an error in a single table.
TEST_F(DownloadFrontTest, FailedTableCountEndsTheDownload) {
  Configure("[memory 1]\nbank 0 0x01D0 = 04\n");
  Inject("exception:2");
  ASSERT_EQ(Download(0, 1, 1, kOs, ORVAN_DB_ALL_TABLES), 0);
  EXPECT_EQ(LastError(), ORVAN_E_ILLEGAL_DATA_ADDRESS);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(Events(), (std::vector<Event>{{1, 0, ORVAN_DB_EVENT_END, -1, 0, 0}}));
}

TEST_F(DownloadFrontTest, AllTablesOnOtherDeviceTypes) {
  // 256: the first table is not implemented, which fails the download.
  ASSERT_EQ(Download(256, 1, 1, kOs, ORVAN_DB_ALL_TABLES), 0);
  EXPECT_EQ(LastError(), ORVAN_E_NOT_IMPLEMENTED);
  EXPECT_EQ(count_, 0);
  EXPECT_EQ(records_, nullptr);
  EXPECT_EQ(Events(), (std::vector<Event>{{1, 0, ORVAN_DB_EVENT_TABLE_BEGIN, 1, 0, 0},
                                          {1, 0, ORVAN_DB_EVENT_TABLE_END, 1, 0, 0},
                                          {1, 0, ORVAN_DB_EVENT_TABLES_DONE, -1, 0, 0},
                                          {1, 0, ORVAN_DB_EVENT_END, -1, 0, 0}}));
  // A device type without a last table fails before any table.
  Reset();
  ASSERT_EQ(Download(512, 1, 1, kOs, ORVAN_DB_ALL_TABLES), 0);
  EXPECT_EQ(LastError(), ORVAN_E_INVALID_DEVICE_TYPE);
  EXPECT_EQ(Events(), (std::vector<Event>{{1, 0, ORVAN_DB_EVENT_END, -1, 0, 0}}));
}

TEST_F(DownloadFrontTest, AllTablesOnDeviceType257DeliversAll128) {
  std::vector<HistoryRecord> all;
  for (std::int32_t t = 1; t <= 128; ++t) {
    // Tables start one second apart and sample every 600 seconds, so their records interleave:
    // table 1 has offsets 1, 601 and 1201, table 128 has 128, 728 and 1328. Appending table after
    // table would break the time order.
    SetTable(t, Samples(t, 1700000000u + static_cast<std::uint32_t>(t), 600, 3, t <= 2));
    // Only the idents of these records are compared, so their times and order need not match those
    // given to the reader.
    const std::vector<HistoryRecord> idents = Samples(t, 0, 1, 3, false);
    all.insert(all.end(), idents.begin(), idents.end());
  }
  ASSERT_EQ(Download(257, 1, 1, kOs, ORVAN_DB_ALL_TABLES), 1);
  EXPECT_EQ(TablesRead(), Range(1, 128));
  ASSERT_EQ(count_, 3 * 128);
  EXPECT_TRUE(TimeOrdered(Delivered()));
  EXPECT_EQ(SortedIdents(Delivered()), SortedIdents(all));
  // The last two events are the tables-done and end events, so the third from the end belongs to
  // table 128: p1 is 1 for success and p2 its 3 records.
  EXPECT_EQ(Events()[Events().size() - 3], (Event{1, 0, ORVAN_DB_EVENT_TABLE_END, 128, 1, 3}));
}

// A table that fails, first or in the middle, fails the whole download: the tables before it are
// read and released, nothing is delivered.
TEST_F(DownloadFrontTest, TableThatFailsFailsTheDownloadAndDeliversNothing) {
  for (const std::int32_t failing : {1, 4, 6}) {
    SCOPED_TRACE(failing);
    Reset();
    Configure("[memory 1]\nbank 0 0x01D0 = 04\n");
    for (std::int32_t t = 1; t <= 6; ++t) {
      SetTable(t, Samples(t, 1700000000u + 7 * static_cast<std::uint32_t>(t), 60, 4, t <= 2));
    }
    FailTable(failing, ORVAN_E_INVALID_TABLE);
    ASSERT_EQ(Download(0, 1, 1, kOs, ORVAN_DB_ALL_TABLES), 0);
    EXPECT_EQ(LastError(), ORVAN_E_INVALID_TABLE);
    EXPECT_EQ(TablesRead(), Range(1, failing));
    EXPECT_EQ(count_, 0);
    EXPECT_EQ(records_, nullptr);
    const std::vector<Event> events = Events();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[events.size() - 4], (Event{1, 0, ORVAN_DB_EVENT_TABLE_BEGIN, failing, 0, 0}));
    EXPECT_EQ(events[events.size() - 3], (Event{1, 0, ORVAN_DB_EVENT_TABLE_END, failing, 0, 0}));
    EXPECT_EQ(events[events.size() - 2], (Event{1, 0, ORVAN_DB_EVENT_TABLES_DONE, -1, 0, 0}));
    EXPECT_EQ(events.back(), (Event{1, 0, ORVAN_DB_EVENT_END, -1, 0, 0}));
  }
}

TEST_F(DownloadFrontTest, RecordsOfSeveralTablesComeInTimeOrder) {
  Configure("[memory 1]\nbank 0 0x01D0 = 02\n");
  // Two chronologies (newest first) and two sampling tables (oldest first), interleaved in time,
  // a chronology with two equal times and a step back of its clock.
  std::vector<HistoryRecord> chrono = Samples(1, 1700000005u, 13, 20, true);
  // Index 6 has k = 13 and index 7 has k = 12, so both now lie 13 * 13 = 169 seconds after the
  // start. The order of such a pair is left open by the checks.
  chrono[7].time = chrono[6].time;
  // Index 12 has k = 7 and moves from offset 91 to 191, later than index 11 at 104. The list is no
  // longer strictly newest first, so reversing it alone would not sort it.
  chrono[12].time += 100;
  SetTable(1, chrono);
  SetTable(2, Samples(2, 1700000001u, 7, 30, true));
  SetTable(3, Samples(3, 1700000000u, 10, 25, false));
  SetTable(4, Samples(4, 1700000003u, 60, 5, false));
  ASSERT_EQ(Download(0, 1, 1, kOs, ORVAN_DB_ALL_TABLES), 1);
  // 20 + 30 + 25 + 5 records; equal times must not make the merge drop one.
  ASSERT_EQ(count_, 80);
  EXPECT_TRUE(TimeOrdered(Delivered()));
  // Only times were changed in chrono, so its idents still serve as the expected ones.
  std::vector<HistoryRecord> all = chrono;
  for (std::int32_t t = 2; t <= 4; ++t) {
    // The counts repeat those of SetTable above; start and period are arbitrary, since the idents
    // do not depend on them.
    auto more = Samples(t, 1700000000u, 1, t == 2 ? 30 : t == 3 ? 25 : 5, false);
    all.insert(all.end(), more.begin(), more.end());
  }
  EXPECT_EQ(SortedIdents(Delivered()), SortedIdents(all));
}

TEST_F(DownloadFrontTest, EventsComeInTheirOrder) {
  // One sampling table after the two chronologies makes the range 1 to 3. Table 2 is left unset to
  // show the events of an empty table.
  Configure("[memory 1]\nbank 0 0x01D0 = 01\n");
  SetTable(1, Samples(1, 1700000000u, 60, 2, true));
  SetTable(3, Samples(3, 1700000030u, 60, 3, false));
  ASSERT_EQ(Download(0, 1, 1, kOs, ORVAN_DB_ALL_TABLES | ORVAN_DB_NOTIFY_BUFFER), 1);
  ASSERT_EQ(count_, 5);
  const std::vector<Event> expected = {
      {1, 0, ORVAN_DB_EVENT_TABLE_BEGIN, 1, 0, 0},
      {1, 0, ORVAN_DB_EVENT_TABLE_SIZE, 1, 0, 2},
      {1, 0, ORVAN_DB_EVENT_PROGRESS, 1, 2, 2},
      {1, 0, ORVAN_DB_EVENT_TABLE_END, 1, 1, 2},
      {1, 0, ORVAN_DB_EVENT_TABLE_BEGIN, 2, 0, 0},  // an empty table: no reader event
      {1, 0, ORVAN_DB_EVENT_TABLE_END, 2, 1, 0},
      {1, 0, ORVAN_DB_EVENT_TABLE_BEGIN, 3, 0, 0},
      {1, 0, ORVAN_DB_EVENT_TABLE_SIZE, 3, 0, 3},
      {1, 0, ORVAN_DB_EVENT_PROGRESS, 3, 3, 3},
      {1, 0, ORVAN_DB_EVENT_TABLE_END, 3, 1, 3},
      {1, 0, ORVAN_DB_EVENT_TABLES_DONE, -1, 0, 0},
      {1, 0, ORVAN_DB_EVENT_END, -2, AddressBits(records_), 5}};
  // Compares the whole list, so an extra, missing or misplaced event fails too. An empty table
  // ends with p1 = 1 and p2 = 0, which tells it from a failed one, where p1 is 0.
  EXPECT_EQ(Events(), expected);
}

TEST_F(DownloadFrontTest, AsyncReturnsAtOnceAndEndsOnTheWorkerThread) {
  // With no sampling tables only the two chronologies are read.
  Configure("[memory 1]\nbank 0 0x01D0 = 00\n");
  SetTable(1, Samples(1, 1700000000u, 60, 3, true));
  SetTable(2, Samples(2, 1700000010u, 60, 2, true));
  // Must come before the download starts; otherwise the worker could finish before the check that
  // the count is still unwritten.
  CloseGate();
  ASSERT_EQ(Download(0, 1, 1, kOs, ORVAN_DB_ASYNC | ORVAN_DB_ALL_TABLES | 0u, true), 1);
  // Returned while the first table's reader is still held.
  EXPECT_EQ(count_, -7);
  Open();
  // The outputs may be read only after this wait, since until then the worker can still be writing
  // them.
  ASSERT_TRUE(WaitForEnd());
  EXPECT_NE(EndThread(), std::this_thread::get_id());
  const Event end = Events().back();
  EXPECT_EQ(end.event, ORVAN_DB_EVENT_END);
  EXPECT_EQ(end.table, -2);
  // The end event carries the same array and count as the outputs, so these must already be
  // written when it is sent.
  EXPECT_EQ(end.p1, AddressBits(records_));
  EXPECT_EQ(end.p2, static_cast<std::uint32_t>(count_));
  EXPECT_EQ(TablesRead(), Range(1, 2));
  EXPECT_EQ(count_, 5);
  EXPECT_TRUE(TimeOrdered(Delivered()));
}

TEST_F(DownloadFrontTest, AsyncWithoutCallbackIsRefused) {
  const std::string log = dir_ + "/OrvanErr.txt";
  // Removes a log left by an earlier run, so the line found below comes from this call.
  std::remove(log.c_str());
  ASSERT_EQ(OrvanSetDiagnosticFilename(log.c_str()), 1);
  ASSERT_EQ(OrvanSetDiagnosticMode(1), 1);
  ASSERT_EQ(Download(0, 1, 1, kOs, ORVAN_DB_ASYNC, false), 0);
  EXPECT_EQ(LastError(), ORVAN_E_INVALID_ARGUMENT);
  const std::string line = " : pfnCallBack must not be NULL in ORVAN_DB_ASYNC mode. Abort";
  const std::string text = ReadLog();
  const std::size_t at = text.find(line);
  ASSERT_NE(at, std::string::npos) << text;
  // The message must end its line, with either kind of line ending. Since find() succeeded, the
  // offset is at most the length of the text, so compare() cannot throw.
  EXPECT_TRUE(text.compare(at + line.size(), 1, "\n") == 0 ||
              text.compare(at + line.size(), 2, "\r\n") == 0)
      << text;
  // The refusal comes before anything is sent to the station, and the outputs stay as they were.
  EXPECT_TRUE(TakeRequests().empty());
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(count_, -7);
}

TEST_F(DownloadFrontTest, RefusesMissingOutputsAndTablesBelowOne) {
  HistoryRecord* records = nullptr;
  std::int32_t count = 0;
  struct Case {
    std::int32_t firstTable;
    HistoryRecord** records;
    std::int32_t* count;
  };
  // Each case has a single wrong argument, so each check is tested on its own: first tables 0 and
  // -5, then a missing records output, then a missing count output.
  const Case cases[] = {
      {0, &records, &count}, {-5, &records, &count}, {1, nullptr, &count}, {1, &records, nullptr}};
  for (const Case& c : cases) {
    // Cleared for each case, so an error left by the one before cannot pass for this one's.
    ClearLastError();
    // Called directly because Download() passes its own outputs and could not leave one out.
    EXPECT_EQ(
        OrvanDownloadDB(handle_, 0, 1, 0, c.firstTable, kOs, 0, 0, nullptr, c.records, c.count, 0),
        0);
    EXPECT_EQ(LastError(), ORVAN_E_INVALID_ARGUMENT);
  }
  EXPECT_TRUE(TakeRequests().empty());
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(Events().empty());
}

}  // namespace
}  // namespace download_test
