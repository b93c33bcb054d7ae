// The simulator's chronology section: rings, records and series from the configuration file,
// read back by the library; raw records and control blocks; records written during a download;
// refused sections.
#include <string>

#include "chronology_fixture.h"
#include "rtu_sim/config_file.h"

namespace chrono_test {
namespace {

using ChronologyConfig = ChronologyTest;

// The chronology section names no device type, so the ring must take 257 from the logon section.
// The two during_read records stay pending until the first block has been read, so the download
// delivers the six older ones.
TEST_F(ChronologyConfig, RingFromTheFileTakesTheLogonDeviceType) {
  Configure(R"(
[logon 1]
device_type = 257

[chronology 1]
table = digital
bottom = 0x2000
top = 0x2100
records = count=5 start=1700000000 period=10 address=0x20 address_step=2 value=1 value_step=1
record = time=1700000100 address=0x7FFF state=1
during_read 1 = count=2 start=1700000200 period=1 address=0x40
)");
  ASSERT_TRUE(Download(1, 257));
  const std::vector<HistoryRecord> r = Records();
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0].time, 1700000100u);
  EXPECT_EQ(r[0].ident, 0x37FFFu);
  EXPECT_EQ(r[0].value, 1);
  for (std::uint32_t i = 0; i < 5; ++i) {
    const std::uint32_t k = 4 - i;  // newest first
    // For i = 0, k is 4: time 1700000040, ident 0x30028 and value (1 + 4) & 1 = 1. A digital
    // record keeps just the lowest bit of the series value.
    EXPECT_EQ(r[1 + i].time, 1700000000u + 10 * k);
    EXPECT_EQ(r[1 + i].ident, 0x30020u + 2 * k);
    EXPECT_EQ(r[1 + i].value, static_cast<std::int32_t>((1 + k) & 1));
  }
  // Two records were written after the first block read.
  WithRing(rtusim::ChronoTable::kDigital, [](rtusim::ChronologyRing& ring) {
    EXPECT_EQ(ring.deviceType, 257);
    // The ring has taken eight records: five of the series, the single one and the two written
    // during the read. At six bytes each they move the pointer 48 bytes, to 0x2030.
    EXPECT_EQ(ring.pointer, 0x2000 + 8 * 6);
    EXPECT_TRUE(ring.pending.empty());
  });
  EXPECT_TRUE(LogHas("Pointer Shift = 2"));
}

TEST_F(ChronologyConfig, AnalogDatesAndARawRecordWithAYearDigit) {
  // The clock stands three years after the records, so the 2002 expected for the raw record cannot
  // simply be the current year.
  clock_.setTime(1118836800);  // 2005-06-15 12:00:00 UTC
  Configure(R"(
[chronology 1]
table = analog
device_type = 0
bottom = 0x100
top = 0x200
record = date="2002-05-10 11:00:00" address=0x21 value=0x1234
record = raw=00 35 0A 0C 00 00 80 22 FF FE
)");
  ASSERT_TRUE(Download(2, 0));
  const std::vector<HistoryRecord> r = Records();
  ASSERT_EQ(r.size(), 2u);
  // 2002-05-10 12:00 and 11:00 in a zone five hours behind UTC.
  EXPECT_EQ(r[0].time, 1021050000u);
  EXPECT_EQ(r[0].ident, 0x38022u);  // bit 7 of byte 6 is not part of the address
  // The value stays unsigned: FF FE gives 65534, not -2.
  EXPECT_EQ(r[0].value, 0xFFFE);
  EXPECT_EQ(r[1].time, 1021046400u);
  EXPECT_EQ(r[1].ident, 0x38021u);
  EXPECT_EQ(r[1].value, 0x1234);
  // Two records of ten bytes fill 20 bytes from Bottom, so one block of 0x80 bytes covers them.
  EXPECT_EQ(MemoryReads(TakeRequests()), (std::vector<Bytes>{Bytes{0x00, 0x01, 4, 0x80}}));
}

TEST_F(ChronologyConfig, WrappedRingAndControlBytesAsGiven) {
  Configure(R"(
[chronology 2]
table = digital
bottom = 0x1000
top = 0x1100
pointer = 0x1040
wrapped = yes
)");
  // The control block holds Bottom, Top and the pointer, high byte first, then 0x80 for a wrapped
  // ring. Memory read requests carry their address the other way round, low byte first.
  model_.withStation(2, [](rtusim::Station& st) {
    const rtusim::ChronologyRing& ring = rtusim::chronologyRing(st, rtusim::ChronoTable::kDigital);
    EXPECT_EQ(rtusim::chronoControlData(ring), (Bytes{0x10, 0x00, 0x11, 0x00, 0x10, 0x40, 0x80}));
  });
  // The control line gives the bytes to answer with, whatever bottom and top say. Here the
  // pointer, 0x1200, lies above Top, 0x1100, and the reader must refuse the block instead of
  // reading outside the ring.
  Configure(R"(
[chronology 1]
table = analog
bottom = 0x1000
top = 0x1100
control = 10 00 11 00 12 00 80
)");
  EXPECT_FALSE(Download(2, 0));
  EXPECT_EQ(DownloadError(), ORVAN_E_MEMORY_CORRUPTED);
}

// No ring is configured, and the download has to fail with an error instead of succeeding with no
// records.
TEST_F(ChronologyConfig, StationWithoutAChronologyAnswersException2) {
  EXPECT_FALSE(Download(1, 0));
  EXPECT_EQ(DownloadError(), ORVAN_E_ILLEGAL_DATA_ADDRESS);
}

// The example of the simulator's documentation: a ring of 32 records with 4 spare bytes, wrapped,
// with a rejected date among the newest and 3 records written during the download.
TEST_F(ChronologyConfig, DocumentedExample) {
  // The 40 series records and the raw one make 41 writes into 32 places, so the ring wraps and the
  // pointer stops at place 41 - 32 = 9, address 0x1000 + 9 * 8 = 0x1048. The three later writes
  // take places 9 to 11, the oldest ones. That leaves 32 - 3 - 1 = 28 records.
  Configure(R"(
[chronology 1]
table = digital
bottom = 0x1000
top = 0x1104                       # 32 records of 8 bytes and 4 spare bytes
records = count=40 start_date="2024-03-01 08:00:00" period=30 address=0x100 address_step=1 value_step=1
record = raw=7C 0D 1F 0A 00 00 81 07     # 31/13: a date the library rejects
during_read 1 = count=3 start_date="2024-03-01 12:00:00" address=0x200

[chronology 1]
table = analog
device_type = 0
bottom = 0x2000
top = 0x2400
record = date="2024-03-01 09:15:00" address=0x21 value=1234
)");
  const std::uint32_t first = 1709298000;  // 2024-03-01 08:00:00, five hours behind UTC
  ASSERT_TRUE(Download(1, 0));
  // Places 7..0 hold records 39..32, places 31..12 records 31..12; places 9..11 were written
  // during the download and are dropped, place 8 (31/13) rejected.
  const std::vector<HistoryRecord> r = Records();
  ASSERT_EQ(r.size(), 28u);
  for (std::uint32_t i = 0; i < r.size(); ++i) {
    // Runs from record 39 at i = 0 down to record 12 at i = 27, with no gap where the rejected
    // record lay.
    const std::uint32_t k = 39 - i;
    EXPECT_EQ(r[i].time, first + 30 * k) << i;
    EXPECT_EQ(r[i].ident, 0x30100u + k) << i;
    EXPECT_EQ(r[i].value, static_cast<std::int32_t>(k & 1)) << i;
  }
  // The rejected record was written last, yet it must not set the newest time, which comes from
  // record 39.
  EXPECT_EQ(request_.newestTime, first + 30 * 39);
  EXPECT_TRUE(LogHas("Invalid timestamp in chrono : 31/13/124 10:00:00. Record rejected."));
  EXPECT_TRUE(LogHas("Bottom=1000 Pointeur=1048 Top=1104 Bouclage=1"));
  EXPECT_TRUE(LogHas("Pointer Shift = 3"));
  EXPECT_TRUE(LogHas("NbElementsStored after correction = 28"));
  // A block of 0x80 bytes holds 16 places. The walk goes backwards from the pointer: places 8 to
  // 0, then 31 to 16, then the first block once more for what is left above the pointer.
  EXPECT_EQ(
      MemoryReads(TakeRequests()),
      (std::vector<Bytes>{{0x00, 0x10, 4, 0x80}, {0x80, 0x10, 4, 0x80}, {0x00, 0x10, 4, 0x80}}));
  ASSERT_TRUE(Download(2, 0));
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].time, first + 75 * 60);
  EXPECT_EQ(Records()[0].ident, 0x38021u);
  EXPECT_EQ(Records()[0].value, 1234);
}

struct BadSection {
  const char* text;
  int line;
};

TEST_F(ChronologyConfig, RefusedSections) {
  const BadSection cases[] = {
      {"[chronology 1]\nbottom = 0x100\ntop = 0x200\n", 1},
      {"[chronology 1]\ntable = sideways\n", 2},
      {"[chronology 1]\ntable = digital\nbottom = 0x200\ntop = 0x100\n", 1},
      {"[chronology 1]\ntable = digital\nbottom = 0x200\n", 1},
      {"[chronology 1]\ntable = analog\nrecords = count=2\n", 1},
      {"[chronology 1]\ntable = digital\ncolour = red\n", 3},
      {"[chronology 1]\ntable = digital\nbottom = 0\ntop = 0x100\nrecord = raw=00 11\n", 5},
      {"[chronology 1]\ntable = digital\nbottom = 0\ntop = 0x100\nduring_read 0 = count=1\n", 5},
      {"[chronology 1]\ntable = digital\nbottom = 0\ntop = 0x100\nrecord = time=5 count=3\n", 5},
      {"[chronology 1]\ntable = digital\ndevice_type = 256\n", 3},
      {"[chronology 1]\ntable = digital\nbottom = 0\ntop = 0x100\npointer = 0x200\n", 1},
  };
  for (const BadSection& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh model for each case keeps one section from affecting the next.
    rtusim::RtuModel model;
    std::string error;
    EXPECT_FALSE(rtusim::loadConfigText(c.text, model, &error));
    EXPECT_EQ(error.rfind("line " + std::to_string(c.line) + ":", 0), 0u) << error;
  }
}

}  // namespace
}  // namespace chrono_test
