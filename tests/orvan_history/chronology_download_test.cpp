// The chronology reader: control block frames and checks, the walk down plain and wrapped rings,
// the record layouts of device types 0 and 257, the since cut, rejected dates, the correction for
// records written during the download (the simulated RTU really writes them), events and failures.
#include "history/chronology_download.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "chronology_fixture.h"
#include "platform/last_error.h"
#include "rtu_sim/zelk_variables.h"

namespace chrono_test {
namespace {

using rtusim::ChronoTable;

struct Expected {
  std::uint32_t time;
  std::uint32_t ident;
  std::int32_t value;
};

// Record i of FillRing as the library gives it.
HistoryRecord Made(std::uint32_t i, bool analog, std::int32_t value) {
  HistoryRecord r;
  r.time = 1700000000u + 60u * i;
  // Bit 0x8000 marks an analog record, and the low part counts up from 0x100. Record 5 is 0x30105
  // in a digital ring and 0x38105 in an analog one.
  r.ident = 0x30000u + (analog ? 0x8000u : 0u) + 0x100u + i;
  r.value = value;
  return r;
}

// Records first, first - 1, ..., last of a digital FillRing.
std::vector<HistoryRecord> Digital(std::uint32_t first, std::uint32_t last) {
  std::vector<HistoryRecord> out;
  // The counter is unsigned, so it is compared before it is lowered; this lets the loop include 0
  // and still end. Digital(31, 28) gives 31, 30, 29 and 28.
  for (std::uint32_t i = first + 1; i-- > last;) out.push_back(Made(i, false, i & 1));
  return out;
}

// Lists are compared as text so that a failure prints readable records. The longest line is 10 + 1
// + 8 + 1 + 11 + 1 = 32 characters, well within the buffer.
std::string Text(const std::vector<HistoryRecord>& records) {
  std::string s;
  char line[64];
  for (const HistoryRecord& r : records) {
    std::snprintf(line, sizeof line, "%u %05X %d\n", r.time, r.ident, r.value);
    s += line;
  }
  return s;
}

// Builds the part of a 0x63 request that follows the function code, address low byte first.
// Read(0x1080, 4) is 80 10 04 80, the tail of the full frame 01 63 80 10 04 80.
Bytes Read(std::uint16_t address, std::uint8_t bank, std::uint8_t count = 0x80) {
  return Bytes{static_cast<std::uint8_t>(address & 0xFF), static_cast<std::uint8_t>(address >> 8),
               bank, count};
}

// The digital ring, table 1, has its control block behind function 0x19; the analog ring, table 2,
// behind 0x1A.
const Bytes kDigitalControl{1, 0x19, 0x00};
const Bytes kAnalogControl{1, 0x1A, 0x00};

// n is the number of records the ring is taken to hold, worked out from the control block before
// any block is read.
Event Size(std::int32_t table, std::uint32_t n) {
  return {1, kRtuByte, ORVAN_DB_EVENT_TABLE_SIZE, table, 0, n};
}
// stored counts the records kept so far. It can end below n when dates are rejected, places are
// empty or the walk stops at since.
Event Progress(std::int32_t table, std::uint32_t stored, std::uint32_t n) {
  return {1, kRtuByte, ORVAN_DB_EVENT_PROGRESS, table, stored, n};
}

using ChronologyDownload = ChronologyTest;

// Pointer at the bottom without the wrap flag means an empty ring. The download then succeeds
// after the one control block request: a result exists but holds no records, and newestTime keeps
// the since value of 1234.
TEST_F(ChronologyDownload, EmptyRingsSucceedWithoutRecordsOrEvents) {
  for (ChronoTable table : {ChronoTable::kDigital, ChronoTable::kAnalog}) {
    const bool analog = table == ChronoTable::kAnalog;
    SCOPED_TRACE(analog ? "analog" : "digital");
    WithStation(
        [&](rtusim::Station& st) { rtusim::setUpChronology(st, table, 0, 0x1000, 0x1100); });
    TakeRequests();
    ASSERT_TRUE(Download(analog ? 2 : 1, 0, 1234));
    EXPECT_TRUE(Records().empty());
    ASSERT_NE(request_.tableResult, nullptr);
    EXPECT_EQ(request_.tableResult->table, analog ? 2u : 1u);
    EXPECT_EQ(request_.newestTime, 1234u);
    EXPECT_TRUE(LogHas(analog ? "CRA vide" : "CRD vide"));
    EXPECT_TRUE(LogHas(analog ? "Chrono ana" : "Chrono dig"));
    EXPECT_TRUE(LogHas("Bottom=1000 Pointeur=1000 Top=1100 Bouclage=0"));
    EXPECT_TRUE(RecordedEvents().empty());
    EXPECT_EQ(TakeRequests(), std::vector<Bytes>{analog ? kAnalogControl : kDigitalControl});
  }
}

TEST_F(ChronologyDownload, PlainRingReadAsTwoBlocksNewestFirst) {
  FillRing(ChronoTable::kDigital, 0, 0x1000, 0x1200, 32);
  TakeRequests();
  ASSERT_TRUE(Download(1, 0)) << std::hex << DownloadError();
  // Records of 8 bytes fit 16 to a block of 128. From the pointer at 0x1100 the walk goes down to
  // 0x1080 and then 0x1000. The control block is read once more at the end to see whether the
  // pointer has moved.
  EXPECT_EQ(TakeRequests(), (std::vector<Bytes>{kDigitalControl,
                                                {1, 0x63, 0x80, 0x10, 0x04, 0x80},
                                                {1, 0x63, 0x00, 0x10, 0x04, 0x80},
                                                kDigitalControl}));
  EXPECT_EQ(Text(Records()), Text(Digital(31, 0)));
  EXPECT_EQ(request_.tableResult->table, 1u);
  EXPECT_EQ(request_.newestTime, kStart + 60 * 31);
  EXPECT_EQ(RecordedEvents(),
            (std::vector<Event>{Size(1, 32), Progress(1, 16, 32), Progress(1, 32, 32)}));
  EXPECT_TRUE(LogHas("Bottom=1000 Pointeur=1100 Top=1200 Bouclage=0"));
  EXPECT_TRUE(LogHas("NbElementsStored before correction = 32"));
  EXPECT_TRUE(LogHas("New Ptr = 1100"));
  // The pointer was the same in both readings, so no shift is worked out or logged.
  EXPECT_EQ(ReadLog().find("Pointer Shift"), std::string::npos);
}

TEST_F(ChronologyDownload, WrappedRingReadAcrossTheWrapStopsAtItsSize) {
  // 32 places, 42 records: the 10 newest lie at the bottom, the 22 before them above.
  FillRing(ChronoTable::kDigital, 0, 0x1000, 0x1100, 42);
  WithRing(ChronoTable::kDigital, [](rtusim::ChronologyRing& ring) {
    EXPECT_TRUE(ring.wrapped);
    EXPECT_EQ(ring.pointer, 0x1050);
  });
  TakeRequests();
  ASSERT_TRUE(Download(1, 0));
  // The pointer at 0x1050 has 10 records below it, so the first block gives 10. The walk then
  // jumps to the top and takes 16 from 0x1080. The block at 0x1000 is read again for the last 6,
  // places 10 to 15, which were passed over the first time.
  EXPECT_EQ(MemoryReads(TakeRequests()),
            (std::vector<Bytes>{Read(0x1000, 4), Read(0x1080, 4), Read(0x1000, 4)}));
  EXPECT_EQ(Text(Records()), Text(Digital(41, 10)));
  EXPECT_EQ(RecordedEvents(), (std::vector<Event>{Size(1, 32), Progress(1, 10, 32),
                                                  Progress(1, 26, 32), Progress(1, 32, 32)}));
  EXPECT_TRUE(LogHas("Bottom=1000 Pointeur=1050 Top=1100 Bouclage=1"));
}

TEST_F(ChronologyDownload, SinceKeepsOnlyNewerRecords) {
  FillRing(ChronoTable::kDigital, 0, 0x1000, 0x1200, 32);
  TakeRequests();
  // Record 27. The cut is strict: a record exactly as old as since is left out, so passing the
  // newestTime of one download to the next does not fetch that record twice.
  const std::uint32_t fifthNewest = kStart + 60 * 27;
  ASSERT_TRUE(Download(1, 0, fifthNewest));
  EXPECT_EQ(Text(Records()), Text(Digital(31, 28)));
  EXPECT_EQ(request_.newestTime, kStart + 60 * 31);
  // The walk ends in the first block; the control block is read again for the correction.
  EXPECT_EQ(TakeRequests(),
            (std::vector<Bytes>{kDigitalControl, {1, 0x63, 0x80, 0x10, 4, 0x80}, kDigitalControl}));
  EXPECT_EQ(RecordedEvents(), (std::vector<Event>{Size(1, 32), Progress(1, 4, 32)}));
}

// Since equals the time of the newest record, so the walk ends at the first record it looks at.
// newestTime must then stay at since; falling back to 0 would make the next download fetch
// everything again.
TEST_F(ChronologyDownload, NothingNewerThanSinceKeepsSince) {
  FillRing(ChronoTable::kDigital, 0, 0x1000, 0x1200, 10);
  TakeRequests();
  const std::uint32_t newest = kStart + 60 * 9;
  ASSERT_TRUE(Download(1, 0, newest));
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(request_.newestTime, newest);
  // Nothing stored: no second control block read.
  EXPECT_EQ(TakeRequests().size(), 2u);
}

TEST_F(ChronologyDownload, ImpossibleDateIsLoggedAndSkipped) {
  FillRing(ChronoTable::kDigital, 0, 0x1000, 0x1200, 20);
  WithStation([](rtusim::Station& st) {
    // Replaces place 7 with month 13. The date bytes are year since 1900, month, day, hour, minute
    // and second.
    st.state<rtusim::MemoryBanks>().put(4, 0x1000 + 7 * 8, {124, 13, 31, 10, 0, 0, 0x81, 0x07});
  });
  ASSERT_TRUE(Download(1, 0));
  // A rejected date costs its own record only: the walk goes on below it, so records 19 to 8 and 6
  // to 0 remain.
  std::vector<HistoryRecord> expected = Digital(19, 8);
  const std::vector<HistoryRecord> older = Digital(6, 0);
  expected.insert(expected.end(), older.begin(), older.end());
  EXPECT_EQ(Text(Records()), Text(expected));
  EXPECT_TRUE(LogHas("Invalid timestamp in chrono : 31/13/124 10:00:00. Record rejected."));
}

TEST_F(ChronologyDownload, RejectedRecordInAWrappedRingIsNotMadeUpByReadingTwice) {
  // The walk has to count places, not records kept. It covers places 9 to 0 and then 31 to 10, 32
  // in all. If the rejected one did not count, it would take a 33rd, which is place 9 again, and
  // record 41 would appear twice.
  FillRing(ChronoTable::kDigital, 0, 0x1000, 0x1100, 42);
  // Place 5 holds record 37 (read in the first pass).
  WithStation([](rtusim::Station& st) {
    st.state<rtusim::MemoryBanks>().put(4, 0x1000 + 5 * 8, {124, 0, 30, 10, 0, 0, 0x81, 0x25});
  });
  ASSERT_TRUE(Download(1, 0));
  std::vector<HistoryRecord> expected = Digital(41, 10);
  // The list starts at record 41, so record 37 stands at index 4.
  expected.erase(expected.begin() + (41 - 37));
  EXPECT_EQ(Text(Records()), Text(expected));
  std::set<std::uint32_t> times;
  // A set refuses a second equal time, so this catches a record delivered twice wherever it
  // stands.
  for (const HistoryRecord& r : Records()) EXPECT_TRUE(times.insert(r.time).second) << r.time;
  EXPECT_TRUE(LogHas("Invalid timestamp in chrono : 30/00/124 10:00:00. Record rejected."));
}

TEST_F(ChronologyDownload, RecordsWrittenDuringTheDownloadOfAFullRingAreDropped) {
  // 32 places, 52 records: the pointer stands at place 20.
  FillRing(ChronoTable::kDigital, 0, 0x1000, 0x1100, 52);
  rtusim::ChronoSeries more;
  more.count = 3;
  more.start = kStart + 60 * 52;
  more.address = 0x100 + 52;
  more.addressStep = 1;
  WithStation([&](rtusim::Station& st) {
    // The three records are written at the first block read, after the control block has been
    // taken, so the walk still starts from the old pointer at 0x10A0.
    ASSERT_TRUE(rtusim::writeDuringDownload(st, ChronoTable::kDigital, 1,
                                            rtusim::chronoSeriesRecords(more)));
  });
  TakeRequests();
  ASSERT_TRUE(Download(1, 0));
  // The three new records landed on places 20..22, read last: the oldest 3 read are dropped.
  EXPECT_EQ(MemoryReads(TakeRequests()),
            (std::vector<Bytes>{Read(0x1020, 4), Read(0x1000, 4), Read(0x1080, 4)}));
  EXPECT_EQ(Text(Records()), Text(Digital(51, 23)));
  // newestTime is that of record 51, not of the three written meanwhile, so a later download with
  // this since still finds them.
  EXPECT_EQ(request_.newestTime, kStart + 60 * 51);
  EXPECT_TRUE(LogHas("NbElementsStored before correction = 32"));
  EXPECT_TRUE(LogHas("New Ptr = 10B8"));
  EXPECT_TRUE(LogHas("Pointer Shift = 3"));
  EXPECT_TRUE(LogHas("NbElementsStored after correction = 29"));
}

// The ring has 64 places and only 32 are used, so the new record lands on a free one and
// overwrites nothing that was read. The shift is logged, but nothing is dropped. The new record
// itself is not delivered, since the walk started below it.
TEST_F(ChronologyDownload, RecordsWrittenIntoFreePlacesKeepEverythingRead) {
  FillRing(ChronoTable::kDigital, 0, 0x1000, 0x1200, 32);
  WithStation([&](rtusim::Station& st) {
    ASSERT_TRUE(
        rtusim::writeDuringDownload(st, ChronoTable::kDigital, 1, {{kStart + 60 * 40, 0x200, 1}}));
  });
  ASSERT_TRUE(Download(1, 0));
  EXPECT_EQ(Text(Records()), Text(Digital(31, 0)));
  EXPECT_TRUE(LogHas("Pointer Shift = 1"));
  EXPECT_EQ(ReadLog().find("after correction"), std::string::npos);
}

TEST_F(ChronologyDownload, DeviceType257DigitalReads21RecordsPerBlockInBankMinusOne) {
  FillRing(ChronoTable::kDigital, 257, 0x2000, 0x2400, 30);
  TakeRequests();
  ASSERT_TRUE(Download(1, 257));
  // Records of 6 bytes fit 21 to a block, 126 bytes. The pointer is 0x2000 + 30 * 6 = 0x20B4, and
  // 0x7E below it is 0x2036. The 9 records left are fewer than a block, so the second read starts
  // at the bottom.
  EXPECT_EQ(MemoryReads(TakeRequests()), (std::vector<Bytes>{Read(0x2036, 3), Read(0x2000, 3)}));
  EXPECT_EQ(Text(Records()), Text(Digital(29, 0)));
  EXPECT_EQ(RecordedEvents(),
            (std::vector<Event>{Size(1, 30), Progress(1, 21, 30), Progress(1, 30, 30)}));
  EXPECT_TRUE(LogHas("Bottom=2000 Pointeur=20B4 Top=2400 Bouclage=0"));
}

// The expected bank and first address of each layout. Analog records take 10 bytes in both, so 12
// fit a block: 15 end at 0x3096, and 120 bytes below that is 0x301E.
struct AnalogCase {
  int deviceType;
  std::int32_t valueStep;
  std::uint8_t bank;
  std::uint16_t firstRead;
};

TEST_F(ChronologyDownload, AnalogValuesInBothLayouts) {
  // Device type 0 values are 16 bits, zero-extended; 257 values are 32-bit.
  const AnalogCase cases[] = {{0, 0x1111, 4, 0x301E}, {257, -3, 3, 0x301E}};
  for (const AnalogCase& c : cases) {
    SCOPED_TRACE(c.deviceType);
    FillRing(ChronoTable::kAnalog, c.deviceType, 0x3000, 0x3400, 15, c.valueStep);
    TakeRequests();
    ASSERT_TRUE(Download(2, c.deviceType));
    EXPECT_EQ(MemoryReads(TakeRequests()),
              (std::vector<Bytes>{Read(c.firstRead, c.bank), Read(0x3000, c.bank)}));
    std::vector<HistoryRecord> expected;
    // Newest first, like the walk. The unsigned counter is tested before it is lowered, so record
    // 0 is included.
    for (std::uint32_t i = 15; i-- > 0;) {
      const std::int32_t v = static_cast<std::int32_t>(i) * c.valueStep;
      expected.push_back(Made(i, true, c.deviceType == 0 ? (v & 0xFFFF) : v));
    }
    EXPECT_EQ(Text(Records()), Text(expected));
    // The newest record is number 14. 14 * 0x1111 is 0xEEEE, which would be negative if its sign
    // were extended; 14 * -3 is -42, which needs the sign kept.
    EXPECT_EQ(Records()[0].value, c.deviceType == 0 ? 0xEEEE : -42);
  }
}

// The buffer event is raised only on request and comes between the size and the first progress, so
// a callback knows the result before records are reported as stored.
TEST_F(ChronologyDownload, EventsInOrderWithTheResultBuffer) {
  FillRing(ChronoTable::kAnalog, 0, 0x3000, 0x3400, 15);
  ASSERT_TRUE(Download(2, 0, 0, ORVAN_DB_NOTIFY_BUFFER));
  // The event field has 32 bits, so only the low half of a longer pointer can be compared.
  const auto address =
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(request_.tableResult));
  EXPECT_EQ(RecordedEvents(),
            (std::vector<Event>{Size(2, 15),
                                {1, kRtuByte, ORVAN_DB_EVENT_TABLE_BUFFER, 2, address, 0},
                                Progress(2, 12, 15),
                                Progress(2, 15, 15)}));
}

// The same ring as in the wrapped test, but through the export, which turns the walk's order round
// and puts its own events about those of the reader. The last event carries the address of the
// merged list and its 32 records.
TEST_F(ChronologyDownload, ThroughTheDownloadExportOldestFirst) {
  FillRing(ChronoTable::kDigital, 0, 0x1000, 0x1100, 42);
  HistoryRecord* records = nullptr;
  std::int32_t count = -1;
  ASSERT_EQ(
      OrvanDownloadDB(handle_, 0, 1, kRtuByte, 1, 5130, 0, 0, RecordEvent, &records, &count, 0), 1);
  // Has to hold before the vector is built, because count sets how far records is read.
  ASSERT_EQ(count, 32);
  std::vector<HistoryRecord> merged(records, records + count);
  std::vector<HistoryRecord> expected = Digital(41, 10);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(Text(merged), Text(expected));
  const auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(records));
  EXPECT_EQ(RecordedEvents(),
            (std::vector<Event>{{1, kRtuByte, ORVAN_DB_EVENT_TABLE_BEGIN, 1, 0, 0},
                                Size(1, 32),
                                Progress(1, 10, 32),
                                Progress(1, 26, 32),
                                Progress(1, 32, 32),
                                {1, kRtuByte, ORVAN_DB_EVENT_TABLE_END, 1, 1, 32},
                                {1, kRtuByte, ORVAN_DB_EVENT_TABLES_DONE, -1, 0, 0},
                                {1, kRtuByte, ORVAN_DB_EVENT_END, -2, address, 32}}));
  // The caller owns the list the export hands out and releases it with OrvanFree.
  OrvanFree(records);
}

TEST_F(ChronologyDownload, FailedBlockReadReleasesTheResult) {
  FillRing(ChronoTable::kDigital, 257, 0x2000, 0x2400, 30);
  // Without bank 3 the control block can still be read, but the first block read is answered with
  // an exception.
  WithStation([](rtusim::Station& st) { st.state<rtusim::MemoryBanks>().banks.erase(3); });
  EXPECT_FALSE(Download(1, 257));
  EXPECT_EQ(DownloadError(), ORVAN_E_ILLEGAL_DATA_ADDRESS);
  // The result was created before the walk. After a failure it must be gone, so that a caller
  // cannot take a partial list for a whole one.
  EXPECT_EQ(request_.tableResult, nullptr);
  EXPECT_TRUE(
      LogHas("DownloadZelkChrono : Comm error retrieving 128 bytes from address (2036,-1)"));
  EXPECT_EQ(RecordedEvents(), std::vector<Event>{Size(1, 30)});
}

TEST_F(ChronologyDownload, FailedControlBlockReads) {
  FillRing(ChronoTable::kDigital, 0, 0x1000, 0x1200, 8);
  Inject("exception:4");
  EXPECT_FALSE(Download(1, 0));
  EXPECT_EQ(DownloadError(), ORVAN_E_SLAVE_DEVICE_FAILURE);
  EXPECT_EQ(ReadLog().find("Chrono dig"), std::string::npos);
  EXPECT_TRUE(RecordedEvents().empty());
  // The second reading, after the walk.
  model_.injectFault(rtusim::Fault{}, 2);
  Inject("exception:4");
  EXPECT_FALSE(Download(1, 0));
  EXPECT_EQ(DownloadError(), ORVAN_E_SLAVE_DEVICE_FAILURE);
  // Every record had been read by then, but without the second pointer it is unknown which were
  // overwritten, so the whole result is given up.
  EXPECT_EQ(request_.tableResult, nullptr);
  EXPECT_TRUE(LogHas("DownloadZelkChrono : Comm error re-reading table pointers"));
}

TEST_F(ChronologyDownload, UnknownDeviceTypes) {
  // The download checks the type first and sends nothing.
  EXPECT_FALSE(Download(1, 5));
  EXPECT_EQ(DownloadError(), ORVAN_E_INVALID_DEVICE_TYPE);
  EXPECT_TRUE(LogHas("FATAL ERROR in DownloadZelkChrono : Unknown DeviceType 5"));
  EXPECT_TRUE(TakeRequests().empty());
  FillRing(ChronoTable::kDigital, 0, 0x1000, 0x1200, 8);
  std::uint16_t b = 1, t = 2, p = 3;
  std::uint32_t w = 4;
  // Called directly, the reader sends its request first and needs the type only to decode the
  // answer. That is why one frame is recorded here, and why the outputs still hold what the caller
  // put there.
  EXPECT_EQ(orvan::ZelkReadChroFcb(handle_, 256, 1, 0, &b, &t, &p, &w, 0),
            ORVAN_E_INVALID_DEVICE_TYPE);
  EXPECT_TRUE(LogHas("FATAL ERROR in ZelkReadChroFcb : Unknown DeviceType 256"));
  EXPECT_EQ(TakeRequests(), std::vector<Bytes>{kDigitalControl});
  EXPECT_EQ(b, 1);
}

TEST_F(ChronologyDownload, ControlBlockFramesAndByteOrders) {
  WithStation([](rtusim::Station& st) {
    rtusim::setUpChronology(st, ChronoTable::kDigital, 0, 0x1234, 0x5678);
    rtusim::setUpChronology(st, ChronoTable::kAnalog, 257, 0x1234, 0x5678);
    rtusim::chronologyRing(st, ChronoTable::kAnalog).pointer = 0x2345;
    rtusim::chronologyRing(st, ChronoTable::kAnalog).wrapped = true;
  });
  std::uint16_t b = 0, t = 0, p = 0;
  std::uint32_t w = 9;
  // Only the low byte of the station number goes into the frame: 0x301 is sent as station 1. The
  // table counts from 0 here, while Download counts from 1.
  ASSERT_EQ(orvan::ZelkReadChroFcb(handle_, 0, 0x301, 0, &b, &t, &p, &w, 0), orvan::kOk);
  EXPECT_EQ(std::vector<int>({b, t, p, static_cast<int>(w)}),
            std::vector<int>({0x1234, 0x5678, 0x1234, 0}));
  ASSERT_EQ(orvan::ZelkReadChroFcb(handle_, 257, 1, 1, &b, &t, &p, &w, 0), orvan::kOk);
  // The two device types order the bytes of a word differently, so equal bounds in both rings must
  // decode to the same numbers. Different pointers and flags show that each answer came from its
  // own ring.
  EXPECT_EQ(std::vector<int>({b, t, p, static_cast<int>(w)}),
            std::vector<int>({0x1234, 0x5678, 0x2345, 1}));
  EXPECT_EQ(TakeRequests(), (std::vector<Bytes>{kDigitalControl, kAnalogControl}));
}

struct HostileCase {
  const char* what;
  // Two bytes each for bottom, top and pointer, then a byte whose 0x80 is the wrap flag. All seven
  // are needed.
  Bytes control;  // the answer's data bytes, device type 0 (high byte first)
  std::uint32_t error;
};

TEST_F(ChronologyDownload, HostileControlBlocksAreRefusedBeforeAnyRead) {
  // Bad values and short answers get different errors. 0x100C lies 12 bytes above the bottom,
  // which is not a multiple of the 8-byte record. With a top below the bottom, a size taken by
  // unsigned subtraction would come out huge.
  const HostileCase cases[] = {
      {"pointer above top", {0x10, 0x00, 0x11, 0x00, 0x12, 0x00, 0x80}, ORVAN_E_MEMORY_CORRUPTED},
      {"pointer below bottom",
       {0x10, 0x00, 0x11, 0x00, 0x0F, 0xF8, 0x00},
       ORVAN_E_MEMORY_CORRUPTED},
      {"top below bottom", {0x11, 0x00, 0x10, 0x00, 0x11, 0x00, 0x00}, ORVAN_E_MEMORY_CORRUPTED},
      {"top at bottom", {0x10, 0x00, 0x10, 0x00, 0x10, 0x00, 0x00}, ORVAN_E_MEMORY_CORRUPTED},
      {"wrapped, top below bottom",
       {0xF0, 0x00, 0x10, 0x00, 0xF8, 0x00, 0x80},
       ORVAN_E_MEMORY_CORRUPTED},
      {"pointer between records",
       {0x10, 0x00, 0x11, 0x00, 0x10, 0x0C, 0x00},
       ORVAN_E_MEMORY_CORRUPTED},
      {"six data bytes", {0x10, 0x00, 0x11, 0x00, 0x10, 0x08}, ORVAN_E_COMM},
      {"no data", {}, ORVAN_E_COMM},
  };
  FillRing(ChronoTable::kDigital, 0, 0x1000, 0x1100, 4);
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.what);
    // controlData replaces the simulator's answer, while the ring itself stays a valid one with 4
    // records; a read that went out in spite of the check would be seen.
    WithRing(ChronoTable::kDigital,
             [&](rtusim::ChronologyRing& ring) { ring.controlData = c.control; });
    RecordedEvents().clear();
    TakeRequests();
    EXPECT_FALSE(Download(1, 0));
    EXPECT_EQ(DownloadError(), c.error);
    EXPECT_EQ(request_.tableResult, nullptr);
    EXPECT_TRUE(MemoryReads(TakeRequests()).empty());
    EXPECT_TRUE(RecordedEvents().empty());
  }
}

// A ring that has just been filled shows its wrap point: Pointeur at Top, or at Bottom with
// Bouclage. It holds capacity records, read from the end of the ring down.
TEST_F(ChronologyDownload, RingsAtTheirWrapPointAreReadWhole) {
  struct Case {
    const char* what;
    std::uint16_t pointer;
    bool wrapped;
  };
  // All three describe the same full ring of 32 records. The last differs from an empty ring only
  // by the wrap flag, so the pointer alone must not decide that there is nothing to read.
  const Case cases[] = {
      {"pointer at top", 0x1100, false},
      {"pointer at top, wrapped", 0x1100, true},
      {"pointer at bottom, wrapped", 0x1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FillRing(ChronoTable::kDigital, 0, 0x1000, 0x1100, 32);
    WithRing(ChronoTable::kDigital, [&](rtusim::ChronologyRing& ring) {
      // Only the pointer and the flag are changed; the stored records stay as FillRing wrote them,
      // so the result must be the same in every case.
      ring.pointer = c.pointer;
      ring.wrapped = c.wrapped;
    });
    RecordedEvents().clear();
    TakeRequests();
    ASSERT_TRUE(Download(1, 0)) << std::hex << DownloadError();
    EXPECT_EQ(MemoryReads(TakeRequests()), (std::vector<Bytes>{Read(0x1080, 4), Read(0x1000, 4)}));
    EXPECT_EQ(Text(Records()), Text(Digital(31, 0)));
    EXPECT_EQ(RecordedEvents(),
              (std::vector<Event>{Size(1, 32), Progress(1, 16, 32), Progress(1, 32, 32)}));
  }
}

// Records written while the ring is read bring the pointer to the wrap point: the second reading
// gives only the shift. An RTU may show the wrap point as Top or as Bottom with Bouclage.
TEST_F(ChronologyDownload, SecondReadingAtTheWrapPointGivesTheShift) {
  struct Case {
    const char* what;
    std::uint32_t stored;   // records before the download (32 places)
    std::uint32_t written;  // during the first block read
    bool answerBottom;      // the second reading shows Bottom with Bouclage instead of Top
    std::uint32_t newest, oldest;
    const char* shift;
  };
  // With 30 records the pointer is at 0x10F0, and two more bring it to the wrap point. Both ways
  // of showing that must give 2, and the two free places mean nothing is dropped. In the full ring
  // the one new record replaces record 0, so 31 to 1 remain.
  const Case cases[] = {
      {"30 records, 2 written: pointer at top", 30, 2, false, 29, 0, "Pointer Shift = 2"},
      {"30 records, 2 written: pointer at bottom", 30, 2, true, 29, 0, "Pointer Shift = 2"},
      {"full ring, 1 written over the oldest", 32, 1, false, 31, 1, "Pointer Shift = 1"},
  };
  // The handler in use is kept, because the replacement below calls it for the real answer and it
  // is put back at the end of each round.
  const rtusim::FunctionHandler standard = model_.handler(0x19);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FillRing(ChronoTable::kDigital, 0, 0x1000, 0x1100, c.stored);
    rtusim::ChronoSeries more;
    more.count = c.written;
    more.start = kStart + 60 * c.stored;
    more.address = static_cast<std::uint16_t>(0x100 + c.stored);
    more.addressStep = 1;
    WithStation([&](rtusim::Station& st) {
      ASSERT_TRUE(rtusim::writeDuringDownload(st, ChronoTable::kDigital, 1,
                                              rtusim::chronoSeriesRecords(more)));
    });
    int reads = 0;
    model_.setHandler(0x19, {[&](rtusim::Station& st, const rtusim::Request& r) {
                               rtusim::Pdu pdu = standard.handle(st, r);
                               // The first control reading passes unchanged and only the second is
                               // altered. In the answer bottom starts at byte 2, top at 4 and the
                               // pointer at 6, with the flag at 8.
                               if (++reads == 2 && c.answerBottom) {
                                 pdu[6] = 0x10;  // Pointeur 0x1000, Bouclage
                                 pdu[7] = 0x00;
                                 pdu[8] = 0x80;
                               }
                               return pdu;
                             },
                             standard.requestSize});
    // The log file would otherwise still hold the shift line of an earlier round, and LogHas would
    // find that one.
    std::remove(logPath_.c_str());
    ASSERT_TRUE(Download(1, 0)) << std::hex << DownloadError();
    EXPECT_EQ(Text(Records()), Text(Digital(c.newest, c.oldest)));
    EXPECT_EQ(request_.newestTime, kStart + 60 * c.newest);
    EXPECT_TRUE(LogHas(c.shift)) << ReadLog();
    // The replacement refers to variables of this round, so it must not stay in place after them.
    model_.setHandler(0x19, standard);
  }
}

TEST_F(ChronologyDownload, LongerControlAnswerIsRead) {
  FillRing(ChronoTable::kDigital, 0, 0x1000, 0x1100, 4);
  WithRing(ChronoTable::kDigital, [&](rtusim::ChronologyRing& ring) {
    Bytes data = rtusim::chronoControlData(ring);
    // Bytes after the seventh are ignored: too long an answer is accepted, while too short a one
    // is refused.
    data.insert(data.end(), {0xAA, 0xBB});
    ring.controlData = data;
  });
  ASSERT_TRUE(Download(1, 0));
  EXPECT_EQ(Text(Records()), Text(Digital(3, 0)));
}

TEST_F(ChronologyDownload, BlockAtTheEndOfTheAddressSpaceIsReadShorter) {
  // 7 records from 0xFFC0: a 128-byte read there would run past 0xFFFF.
  FillRing(ChronoTable::kDigital, 0, 0xFFC0, 0xFFFF, 7);
  TakeRequests();
  ASSERT_TRUE(Download(1, 0));
  // The block starts at the bottom, and from 0xFFC0 to the end of the address space there are 64
  // bytes, so the count falls from 0x80 to 0x40. The 7 records need 56 of them.
  EXPECT_EQ(MemoryReads(TakeRequests()), std::vector<Bytes>{Read(0xFFC0, 4, 0x40)});
  EXPECT_EQ(Text(Records()), Text(Digital(6, 0)));
}

TEST_F(ChronologyDownload, LargestRingIsSizedByItsBoundsAndSkipsEmptyPlaces) {
  // The whole address space of 6-byte records, marked wrapped, with 3 records written: N is
  // 65535 / 6 and the empty places (time 0) are passed over.
  FillRing(ChronoTable::kDigital, 257, 0x0000, 0xFFFF, 3);
  WithRing(ChronoTable::kDigital, [](rtusim::ChronologyRing& ring) { ring.wrapped = true; });
  ASSERT_TRUE(Download(1, 257));
  EXPECT_EQ(Text(Records()), Text(Digital(2, 0)));
  ASSERT_FALSE(RecordedEvents().empty());
  // 65535 / 6 is 10922 with 3 bytes left over, which belong to no record.
  EXPECT_EQ(RecordedEvents().front(), Size(1, 10922));
  // Empty places count towards the walk but not as stored, so the last progress stands at 3 of
  // 10922 and never reaches the total.
  EXPECT_EQ(RecordedEvents().back(), Progress(1, 3, 10922));
}

TEST_F(ChronologyDownload, RingThatMovesDuringTheDownloadIsRefused) {
  FillRing(ChronoTable::kDigital, 0, 0x1000, 0x1200, 8);
  const rtusim::FunctionHandler standard = model_.handler(0x19);
  int reads = 0;
  model_.setHandler(0x19, {[&](rtusim::Station& st, const rtusim::Request& r) {
                             rtusim::Pdu pdu = standard.handle(st, r);
                             // The top changes from 0x1200 to 0x1300 in the second reading only.
                             // The shift is measured within the bounds of the first reading, so
                             // with other bounds it would mean nothing and the result is released.
                             if (++reads == 2) pdu[4] = 0x13;  // Top 0x1300
                             return pdu;
                           },
                           standard.requestSize});
  EXPECT_FALSE(Download(1, 0));
  EXPECT_EQ(DownloadError(), ORVAN_E_MEMORY_CORRUPTED);
  EXPECT_EQ(request_.tableResult, nullptr);
}

TEST_F(ChronologyDownload, SecondReadingWithAPointerOutsideTheRingIsRefused) {
  struct Case {
    const char* what;
    std::uint16_t pointer;
  };
  // The second pointer has to pass the same tests as the first: within 0x1000 to 0x1200 and a
  // whole number of records from the bottom. 0x1044 is 68 bytes up, which is 8.5 records.
  const Case cases[] = {
      {"above top", 0x1208}, {"below bottom", 0x0FF8}, {"between records", 0x1044}};
  const rtusim::FunctionHandler standard = model_.handler(0x19);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FillRing(ChronoTable::kDigital, 0, 0x1000, 0x1200, 8);
    int reads = 0;
    model_.setHandler(0x19, {[&](rtusim::Station& st, const rtusim::Request& r) {
                               rtusim::Pdu pdu = standard.handle(st, r);
                               if (++reads == 2) {
                                 pdu[6] = static_cast<std::uint8_t>(c.pointer >> 8);
                                 pdu[7] = static_cast<std::uint8_t>(c.pointer);
                               }
                               return pdu;
                             },
                             standard.requestSize});
    EXPECT_FALSE(Download(1, 0));
    EXPECT_EQ(DownloadError(), ORVAN_E_MEMORY_CORRUPTED);
    EXPECT_EQ(request_.tableResult, nullptr);
    model_.setHandler(0x19, standard);
  }
}

// 2002-05-10 12:00:00 and the like in the zone of the tests (UTC - 5 h).
std::uint32_t LocalTime(int year, int month, int day, int hour) {
  // Days from 1970-01-01 of a proleptic Gregorian date.
  const int y = year - (month <= 2 ? 1 : 0);
  // Dates are counted in spans of 400 years, 146097 days each. The year is taken to start in
  // March, so January and February belong to the year before and the leap day comes last.
  const int era = y / 400;
  const int yoe = y - era * 400;
  // Days since 1 March: for 10 May this is (153 * 2 + 2) / 5 + 9 = 70. For 2002 the whole sum
  // gives 5 * 146097 + 800 - 719468 = 11817 days since 1970.
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long days = era * 146097L + doe - 719468L;
  // Adding 5 hours turns the zone's local time into UTC. For the years used here the seconds also
  // fit a 32-bit long.
  return static_cast<std::uint32_t>(days * 86400 + (hour + 5) * 3600);
}

struct DateCase {
  std::uint8_t date[6];
  std::uint32_t time;        // 0: rejected
  std::uint8_t year, month;  // the date's first bytes afterwards
  const char* log;
};

TEST_F(ChronologyDownload, TimestampRulesIn2005) {
  // With a year byte of 0, the high half of the month byte gives the year as 99 plus its value,
  // less ten when that passes 105. 0x35 gives 102 and month 5; 0x65 gives 105, still allowed; 0x75
  // would give 106 and becomes 96. A year byte other than 0 is kept.
  const DateCase cases[] = {
      {{0, 0x35, 10, 12, 0, 0}, LocalTime(2002, 5, 10, 12), 102, 5, nullptr},
      {{0, 0x85, 10, 12, 0, 0}, LocalTime(1997, 5, 10, 12), 97, 5, nullptr},
      {{0, 0x65, 10, 12, 0, 0}, LocalTime(2005, 5, 10, 12), 105, 5, nullptr},
      {{0, 0x75, 10, 12, 0, 0}, LocalTime(1996, 5, 10, 12), 96, 5, nullptr},
      {{0, 0x1C, 10, 12, 0, 0}, LocalTime(2000, 12, 10, 12), 100, 12, nullptr},
      {{103, 5, 10, 12, 0, 0}, LocalTime(2003, 5, 10, 12), 103, 5, nullptr},
      {{105, 13, 31, 10, 0, 0}, 0, 105, 13, "31/13/105 10:00:00"},
      {{0, 0x3D, 1, 0, 0, 0}, 0, 102, 13, "01/13/102 00:00:00"},
      {{105, 0, 1, 0, 0, 0}, 0, 105, 0, "01/00/105 00:00:00"},
      {{105, 1, 0, 0, 0, 0}, 0, 105, 1, "00/01/105 00:00:00"},
      {{105, 1, 32, 0, 0, 0}, 0, 105, 1, "32/01/105 00:00:00"},
      {{105, 1, 1, 24, 0, 0}, 0, 105, 1, "01/01/105 24:00:00"},
      {{105, 1, 1, 0, 60, 0}, 0, 105, 1, "01/01/105 00:60:00"},
      {{105, 1, 1, 0, 0, 60}, 0, 105, 1, "01/01/105 00:00:60"},
      {{200, 1, 1, 0, 0, 0}, 0, 200, 1, "01/01/200 00:00:00"},  // 2100: past 32-bit time
      {{60, 1, 1, 0, 0, 0}, 0, 60, 1, "01/01/60 00:00:00"},     // 1960
  };
  for (const DateCase& c : cases) {
    std::uint8_t date[6];
    // ValidateChronoTimestamp writes the decoded year and month back into the date, so it gets a
    // copy of the constant case.
    std::memcpy(date, c.date, sizeof date);
    SCOPED_TRACE(static_cast<int>(c.date[1]));
    EXPECT_EQ(orvan::ValidateChronoTimestamp(100, 105, date), c.time);
    // Checked for rejected dates as well: the year is decoded before the date is judged, so the
    // log line shows 01/13/102 for the bytes 0, 0x3D, 1.
    EXPECT_EQ(date[0], c.year);
    EXPECT_EQ(date[1], c.month);
    if (c.log != nullptr) {
      EXPECT_TRUE(
          LogHas(std::string("Invalid timestamp in chrono : ") + c.log + ". Record rejected."));
    }
  }
}

}  // namespace
}  // namespace chrono_test
