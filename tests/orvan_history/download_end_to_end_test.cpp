// OrvanDownloadDB with the library's own table readers against a simulated RTU holding
// chronologies and sampling tables: whole downloads, incremental downloads through the
// timestamp file, and every table of a device-type-257 RTU.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "download_front_fixture.h"
#include "platform/clock.h"
#include "rtu_sim/chronology.h"
#include "rtu_sim/sampling.h"
#include "rtu_sim/zelk_variables.h"

namespace download_test {
namespace {

// Tests put chronology rings and sampling tables into the simulated station, run a download over
// them, then compare the return value, the record count, the delivered records and the events. The
// station keeps its contents between downloads of one test, and the timestamp file carries the
// resume times, so incremental tests call Reset and download again to see what counts as new.
// Times are written as offsets from kStart, which makes the merged order across tables easy to
// work out by hand.
constexpr std::uint32_t kOs = 5300;
constexpr std::uint32_t kStart = 1709280000;  // 2024-03-01 08:00:00 UTC

class DownloadEndToEndTest : public DownloadFrontTest {
 protected:
  void SetUp() override {
    plat::setTimeZone("UTC0");
    DownloadFrontTest::SetUp();
    // Null for both readers leaves the library's own in charge, which these tests need because the
    // records must come out of the simulated memory.
    orvan::ReplaceTableReaders({nullptr, nullptr});
    // Four hours after kStart, later than the record times used here except for the sample forced
    // to the year 2100.
    clock_.setTime(1709294400);  // 2024-03-01 12:00:00 UTC
    timestamps_ = dir_ + "/TimeStmp.dat";
    // A file left by an earlier run would make the first incremental download resume from old
    // times instead of delivering the whole history.
    std::remove(timestamps_.c_str());
    ASSERT_EQ(OrvanSetTimeStampFilenameA(timestamps_.c_str()), 1);
  }
  void TearDown() override {
    DownloadFrontTest::TearDown();
    plat::setTimeZone("UTC0");
  }

  // A chronology of `count` records from `start` every `period` seconds.
  void AddChronology(rtusim::ChronoTable table, int deviceType, std::uint16_t bottom,
                     std::uint16_t top, std::uint32_t count, std::uint32_t start,
                     std::uint32_t period) {
    model_.withStation(1, [&](rtusim::Station& st) {
      rtusim::setUpChronology(st, table, deviceType, bottom, top);
      AppendChronology(st, table, count, start, period);
    });
  }
  // Separate from AddChronology so that a test can add records to a ring already in use without
  // setting it up again. A failed assertion here leaves this helper only; the calling test goes
  // on.
  static void AppendChronology(rtusim::Station& st, rtusim::ChronoTable table, std::uint32_t count,
                               std::uint32_t start, std::uint32_t period) {
    rtusim::ChronoSeries series;
    series.count = count;
    series.start = start;
    series.period = period;
    series.address = 0x100;
    series.addressStep = 1;
    series.valueStep = 1;
    for (const rtusim::ChronoRecord& r : rtusim::chronoSeriesRecords(series)) {
      ASSERT_TRUE(rtusim::appendChronoRecord(st, table, r));
    }
  }
  // Sampling table `number` (library table number - 3) of 16-bit samples, recorded
  // `count` times every `period` seconds, the newest at `last`.
  void AddSampling(std::uint8_t number, int deviceType, std::uint32_t count, std::uint32_t period,
                   std::uint32_t last) {
    rtusim::SamplingTable t;
    t.deviceType = deviceType;
    t.osVersion = kOs;
    t.bankOrg = deviceType == 257 ? 0 : 1;  // device type 257 tables lie in bank 0
    // Each table has 0x80 bytes of its own: number 2 lies from 0x1100 to 0x1180. The pointer
    // starts at Bottom, so the ring is empty until samples are recorded.
    t.bottom = t.pointeur = static_cast<std::uint16_t>(0x1000 + 0x80 * number);
    t.top = static_cast<std::uint16_t>(t.bottom + 0x80);
    t.format = 1;
    t.sizeRecord = deviceType == 257 ? 2 : 0;
    t.type = 1;
    t.address = static_cast<std::uint16_t>(0x200 + number);
    t.period = period;
    model_.withStation(1, [&](rtusim::Station& st) {
      rtusim::putSamplingTable(st, number, t);
      rtusim::recordGeneratedSamples(st, number, static_cast<int>(count));
      // Set after recording, because recording moves this time on by one period per sample. The
      // reader counts back from it: 12 samples every 60 seconds ending at kStart + 700 begin at
      // kStart + 40.
      st.state<rtusim::SamplingTables>().tables[number].lastSampleTime = last;
    });
  }
  // Device type 0: two chronologies and two sampling tables, 35 records from kStart on.
  void SetUpDeviceType0() {
    // The byte at 0x01D0 is the number of sampling tables the RTU reports. They follow the two
    // chronologies, so 02 makes the library read tables 1 to 4. Tests overwrite it to announce
    // tables that do not exist.
    Configure("[memory 1]\nbank 0 0x01D0 = 02\n");
    AddChronology(rtusim::ChronoTable::kDigital, 0, 0x1000, 0x1400, 10, kStart, 60);
    AddChronology(rtusim::ChronoTable::kAnalog, 0, 0x2000, 0x2400, 8, kStart + 30, 90);
    AddSampling(0, 0, 12, 60, kStart + 700);
    AddSampling(1, 0, 5, 300, kStart + 1250);
  }
  OrvanBool DownloadAll(std::uint32_t mode, std::int32_t deviceType = 0) {
    return Download(deviceType, 1, 1, kOs, ORVAN_DB_ALL_TABLES | mode);
  }

  std::string timestamps_;
};

// Equal times pass, as they must: in the device type 0 setup the digital and the analog chronology
// both have a record at kStart + 120. A list of no or one record counts as ordered.
bool TimeOrdered(const std::vector<HistoryRecord>& records) {
  for (std::size_t i = 1; i < records.size(); ++i) {
    if (records[i].time < records[i - 1].time) return false;
  }
  return true;
}

// Per table: BEGIN, then (SIZE, PROGRESS up to the count) when it has records, then END.
void ExpectTableEvents(const std::vector<Event>& events, std::int32_t table, std::uint32_t n) {
  // Picks out one table's events, keeping their order. It fits downloads without
  // ORVAN_DB_NOTIFY_BUFFER, since that mode puts a buffer event where progress is expected here.
  std::vector<Event> mine;
  for (const Event& e : events) {
    if (e.table == table) mine.push_back(e);
  }
  // A table with records needs at least BEGIN, SIZE, one PROGRESS and END. Stopping here on a
  // shorter list protects the indexing below.
  ASSERT_GE(mine.size(), n > 0 ? 4u : 2u) << table;
  EXPECT_EQ(mine.front().event, ORVAN_DB_EVENT_TABLE_BEGIN);
  // The 1 before the count marks a table that was read, even an empty one; a table that does not
  // exist ends with 0 there.
  EXPECT_EQ(mine.back(), (Event{1, 0, ORVAN_DB_EVENT_TABLE_END, table, 1, n}));
  if (n == 0) return;
  EXPECT_EQ(mine[1].event, ORVAN_DB_EVENT_TABLE_SIZE);
  EXPECT_EQ(mine[1].p2, n);
  for (std::size_t i = 2; i + 1 < mine.size(); ++i)
    EXPECT_EQ(mine[i].event, ORVAN_DB_EVENT_PROGRESS);
  // The last progress event, just before END, must report the full count.
  EXPECT_EQ(mine[mine.size() - 2].p1, n);
}

TEST_F(DownloadEndToEndTest, DeviceType0AllTablesInTimeOrder) {
  SetUpDeviceType0();
  ASSERT_EQ(DownloadAll(0), 1) << std::hex << LastError();
  ASSERT_EQ(count_, 35);
  const std::vector<HistoryRecord> records = Delivered();
  EXPECT_TRUE(TimeOrdered(records));
  EXPECT_EQ(records.front().time, kStart);
  EXPECT_EQ(records.back().time, kStart + 1250);
  int digital = 0, analog = 0, sampled = 0;
  for (const HistoryRecord& r : records) {
    // Chronology idents have 3 in the upper half, and bit 15 tells analog from digital. Address
    // 0x100 gives 0x30100 in the digital table and 0x38100 in the analog one.
    if (r.ident >> 16 == 3) ((r.ident & 0x8000) != 0 ? analog : digital)++;
    // Sampling tables 0 and 1 have addresses 0x200 and 0x201, which appear with bit 15 set. The
    // analog chronology uses 0x100 to 0x107, so the two groups do not mix.
    if ((r.ident & 0xFFFF) == 0x8200 || (r.ident & 0xFFFF) == 0x8201) ++sampled;
  }
  EXPECT_EQ(digital, 10);
  EXPECT_EQ(analog, 8);
  EXPECT_EQ(sampled, 17);
  const std::vector<Event> events = Events();
  ExpectTableEvents(events, 1, 10);
  ExpectTableEvents(events, 2, 8);
  ExpectTableEvents(events, 3, 12);
  ExpectTableEvents(events, 4, 5);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], (Event{1, 0, ORVAN_DB_EVENT_TABLES_DONE, -1, 0, 0}));
  EXPECT_EQ(events.back(), (Event{1, 0, ORVAN_DB_EVENT_END, -2, AddressBits(records_), 35}));
}

TEST_F(DownloadEndToEndTest, MissingSamplingTableFailsTheDownload) {
  SetUpDeviceType0();
  Configure("[memory 1]\nbank 0 0x01D0 = 04\n");  // tables 5 and 6 do not exist
  ASSERT_EQ(DownloadAll(0), 0);
  EXPECT_EQ(count_, 0);
  EXPECT_EQ(records_, nullptr);
  EXPECT_EQ(LastError(), ORVAN_E_INVALID_TABLE);
  const std::vector<Event> events = Events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[events.size() - 3], (Event{1, 0, ORVAN_DB_EVENT_TABLE_END, 5, 0, 0}));
  EXPECT_EQ(events.back(), (Event{1, 0, ORVAN_DB_EVENT_END, -1, 0, 0}));
  for (const Event& e : events) EXPECT_NE(e.table, 6);
}

TEST_F(DownloadEndToEndTest, IncrementalDownloadsResumeThroughTheTimestampFile) {
  SetUpDeviceType0();
  ASSERT_EQ(DownloadAll(ORVAN_DB_INCREMENTAL), 1) << std::hex << LastError();
  EXPECT_EQ(count_, 35);
  EXPECT_TRUE(std::filesystem::exists(timestamps_));

  // The RTU records 3 digital records and 2 samples of the first sampling table.
  model_.withStation(1, [&](rtusim::Station& st) {
    // Appends to the existing ring, so the ten records already downloaded stay there and the
    // reader has to tell them from the new ones.
    AppendChronology(st, rtusim::ChronoTable::kDigital, 3, kStart + 5000, 60);
    rtusim::recordGeneratedSamples(st, 0, 2);
  });
  Reset();
  ASSERT_EQ(DownloadAll(ORVAN_DB_INCREMENTAL), 1) << std::hex << LastError();
  ASSERT_EQ(count_, 5);
  const std::vector<HistoryRecord> records = Delivered();
  EXPECT_TRUE(TimeOrdered(records));
  // These samples are older than kStart + 1250, the newest time of the first download, which came
  // from another table. They arrive because each table resumes from its own newest time; one
  // common resume time would lose them.
  EXPECT_EQ(records[0].time, kStart + 760);  // the samples after kStart + 700
  EXPECT_EQ(records[1].time, kStart + 820);
  EXPECT_EQ(records[4].time, kStart + 5120);
  EXPECT_GT(records[0].time, kStart + 700);

  // Nothing new: nothing delivered.
  Reset();
  ASSERT_EQ(DownloadAll(ORVAN_DB_INCREMENTAL), 1);
  // Having nothing new is a success: the call returns 1 with a count of 0.
  EXPECT_EQ(count_, 0);

  // Without the incremental bits the whole history comes again, the file untouched.
  Reset();
  ASSERT_EQ(DownloadAll(0), 1);
  EXPECT_EQ(count_, 40);
}

TEST_F(DownloadEndToEndTest, OneChronologyGivesEveryEventInOrder) {
  AddChronology(rtusim::ChronoTable::kDigital, 0, 0x1000, 0x1400, 20, kStart, 60);
  // Without ORVAN_DB_ALL_TABLES only table 1 is read, which makes the full event list short enough
  // to check one by one.
  ASSERT_EQ(Download(0, 1, 1, kOs, ORVAN_DB_NOTIFY_BUFFER), 1) << std::hex << LastError();
  ASSERT_EQ(count_, 20);
  const std::vector<Event> events = Events();
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ(events[0], (Event{1, 0, ORVAN_DB_EVENT_TABLE_BEGIN, 1, 0, 0}));
  EXPECT_EQ(events[1], (Event{1, 0, ORVAN_DB_EVENT_TABLE_SIZE, 1, 0, 20}));
  EXPECT_EQ(events[2].event, ORVAN_DB_EVENT_TABLE_BUFFER);
  EXPECT_EQ(events[2].table, 1);
  // The buffer's address differs from run to run, so the test checks only that one was given.
  EXPECT_NE(events[2].p1, 0u);
  // Two blocks of 16 records.
  EXPECT_EQ(events[3], (Event{1, 0, ORVAN_DB_EVENT_PROGRESS, 1, 16, 20}));
  EXPECT_EQ(events[4], (Event{1, 0, ORVAN_DB_EVENT_PROGRESS, 1, 20, 20}));
  EXPECT_EQ(events[5], (Event{1, 0, ORVAN_DB_EVENT_TABLE_END, 1, 1, 20}));
  EXPECT_EQ(events[6], (Event{1, 0, ORVAN_DB_EVENT_TABLES_DONE, -1, 0, 0}));
  EXPECT_EQ(events[7], (Event{1, 0, ORVAN_DB_EVENT_END, -2, AddressBits(records_), 20}));
}

// A failed incremental download stores no resume time: the next one gets every record again.
TEST_F(DownloadEndToEndTest, FailedIncrementalDownloadStoresNoResumeTime) {
  SetUpDeviceType0();
  Configure("[memory 1]\nbank 0 0x01D0 = 03\n");  // table 5 does not exist
  ASSERT_EQ(DownloadAll(ORVAN_DB_INCREMENTAL), 0);
  EXPECT_EQ(count_, 0);
  EXPECT_EQ(LastError(), ORVAN_E_INVALID_TABLE);
  EXPECT_FALSE(std::filesystem::exists(timestamps_));
  Reset();
  Configure("[memory 1]\nbank 0 0x01D0 = 02\n");
  ASSERT_EQ(DownloadAll(ORVAN_DB_INCREMENTAL), 1) << std::hex << LastError();
  EXPECT_EQ(count_, 35);
  Reset();
  ASSERT_EQ(DownloadAll(ORVAN_DB_INCREMENTAL), 1);
  EXPECT_EQ(count_, 0);
}

TEST_F(DownloadEndToEndTest, UnreadableTimestampFileEndsTheDownload) {
  SetUpDeviceType0();
  {
    // The inner block closes the stream, so the bytes are in the file before the download opens
    // it.
    std::ofstream out(timestamps_, std::ios::binary);
    out << "short";  // no whole header
  }
  ASSERT_EQ(DownloadAll(ORVAN_DB_INCREMENTAL), 0);
  // The failure comes before any table is begun, so a single END event is sent. Its table field is
  // -1, where a completed download has -2.
  EXPECT_EQ(Events(), (std::vector<Event>{{1, 0, ORVAN_DB_EVENT_END, -1, 0, 0}}));
  EXPECT_EQ(count_, -7);
}

// Two records written while the first block of a ring of 32 holding 30 is read bring its
// pointer to Top: every table is still delivered.
TEST_F(DownloadEndToEndTest, AChronologyReachingItsWrapPointDuringTheDownloadIsDelivered) {
  Configure("[memory 1]\nbank 0 0x01D0 = 01\n");
  AddChronology(rtusim::ChronoTable::kDigital, 0, 0x1000, 0x1100, 30, kStart, 60);
  AddChronology(rtusim::ChronoTable::kAnalog, 0, 0x2000, 0x2400, 10, kStart + 30, 90);
  AddSampling(0, 0, 5, 60, kStart + 700);
  model_.withStation(1, [&](rtusim::Station& st) {
    rtusim::ChronoSeries more;
    more.count = 2;
    // The 30th record is at kStart + 1740, so the late ones continue at kStart + 1800. They take
    // the two free places and overwrite nothing the download still has to read.
    more.start = kStart + 30 * 60;
    ASSERT_TRUE(rtusim::writeDuringDownload(st, rtusim::ChronoTable::kDigital, 1,
                                            rtusim::chronoSeriesRecords(more)));
  });
  ASSERT_EQ(DownloadAll(0), 1) << std::hex << LastError();
  EXPECT_EQ(LastError(), 0u);
  ASSERT_EQ(count_, 45);
  EXPECT_TRUE(TimeOrdered(Delivered()));
  const std::vector<Event> events = Events();
  // The table reports 30 records, not 32, because the two written during the read are not part of
  // this download. The total is 30 + 10 + 5 = 45.
  ExpectTableEvents(events, 1, 30);
  ExpectTableEvents(events, 2, 10);
  ExpectTableEvents(events, 3, 5);
}

// A sampling table the RTU does not use (no ring, nothing recorded), or one whose newest
// sample has a date outside 32-bit calendar time, gives no records and the tables after it are
// read.
TEST_F(DownloadEndToEndTest, TablesWithoutSamplesToReadDoNotEndTheLoop) {
  SetUpDeviceType0();
  Configure("[memory 1]\nbank 0 0x01D0 = 03\n");
  AddSampling(2, 0, 4, 60, kStart + 100);
  model_.withStation(1, [&](rtusim::Station& st) {
    // Must be a reference: changes to a copy would not reach the station. Index 0 is library table
    // 3 and index 1 is table 4.
    auto& tables = st.state<rtusim::SamplingTables>().tables;
    tables[0].forcedBytes[11] = 200;      // the year 2100
    tables[1] = rtusim::SamplingTable{};  // unused: Bottom, Top and Pointeur 0
  });
  ASSERT_EQ(DownloadAll(0), 1) << std::hex << LastError();
  EXPECT_EQ(LastError(), 0u);
  // The 12 and 5 samples of the first two sampling tables are gone from the total, while the 4 of
  // table 5 behind them still arrive.
  ASSERT_EQ(count_, 10 + 8 + 4);
  const std::vector<Event> events = Events();
  ExpectTableEvents(events, 3, 0);
  ExpectTableEvents(events, 4, 0);
  ExpectTableEvents(events, 5, 4);
}

TEST_F(DownloadEndToEndTest, DeviceType257DeliversAll128Tables) {
  Configure("[logon 1]\ndevice_type = 257\n");
  AddChronology(rtusim::ChronoTable::kDigital, 257, 0x1000, 0x1400, 4, kStart, 60);
  AddChronology(rtusim::ChronoTable::kAnalog, 257, 0x2000, 0x2400, 3, kStart + 10, 60);
  for (int n = 0; n < 126; ++n) {
    // The newest samples lie one second apart from table to table, and the older ones 600 seconds
    // before them. The older samples of all 126 tables, kStart + 2400 to kStart + 2525, therefore
    // precede every newer one, and joining the tables one after another would fail the order
    // check.
    AddSampling(static_cast<std::uint8_t>(n), 257, 2, 600, kStart + 3000 + n);
  }
  ASSERT_EQ(DownloadAll(0, 257), 1) << std::hex << LastError();
  EXPECT_EQ(LastError(), 0u);
  ASSERT_EQ(count_, 4 + 3 + 2 * 126);
  EXPECT_TRUE(TimeOrdered(Delivered()));
  const std::vector<Event> events = Events();
  // Checks tables 3, 28, 53, 78, 103 and 128, a sample that includes the first and the last
  // sampling table.
  for (std::int32_t t = 3; t <= 128; t += 25) ExpectTableEvents(events, t, 2);
  EXPECT_EQ(events[events.size() - 3], (Event{1, 0, ORVAN_DB_EVENT_TABLE_END, 128, 1, 2}));
}

// Device type 257 has no count of sampling tables: the first one without a control block is the
// end of the RTU's tables, and the download delivers every table before it (a device type 0 RTU
// that lacks a table its count announces fails, above).
TEST_F(DownloadEndToEndTest, DeviceType257EndsAtItsLastSamplingTable) {
  Configure("[logon 1]\ndevice_type = 257\n");
  AddChronology(rtusim::ChronoTable::kDigital, 257, 0x1000, 0x1400, 4, kStart, 60);
  AddChronology(rtusim::ChronoTable::kAnalog, 257, 0x2000, 0x2400, 3, kStart + 10, 60);
  AddSampling(0, 257, 2, 600, kStart + 3000);
  AddSampling(1, 257, 2, 600, kStart + 3001);
  ASSERT_EQ(DownloadAll(0, 257), 1) << std::hex << LastError();
  ASSERT_EQ(count_, 4 + 3 + 2 * 2);
  EXPECT_TRUE(TimeOrdered(Delivered()));
  const std::vector<Event> events = Events();
  ExpectTableEvents(events, 4, 2);
  EXPECT_EQ(events[events.size() - 3], (Event{1, 0, ORVAN_DB_EVENT_TABLE_END, 5, 0, 0}));
  for (const Event& e : events) EXPECT_NE(e.table, 6);
  EXPECT_EQ(events.back(), (Event{1, 0, ORVAN_DB_EVENT_END, -2, AddressBits(records_), 11}));
}

}  // namespace
}  // namespace download_test
