// The sampling-table reader against the simulated RTU: frames, since, wrapped and extended
// rings, OSBas, formats and type codes, periods, the correction for samples written during the
// download, device type 257 and the events.
#include "history/sampling_download.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "platform/last_error.h"
#include "rtu_sim/faults.h"
#include "rtu_sim/zelk_variables.h"
#include "sampling_fixture.h"

namespace sampling_test {
namespace {

using Reads = std::vector<Bytes>;

constexpr std::uint32_t kWordIdent = (1u << 16) | 0x8123;

std::vector<std::int32_t> Range(std::int32_t first, std::int32_t last) {
  std::vector<std::int32_t> out;
  for (std::int32_t v = first; v <= last; ++v) out.push_back(v);
  return out;
}

// An extended table: the ring runs from `bottom` up to `bankEnd` in bank `bankOrg` and on from
// address 0 of the next bank, where Top is 0x0100.
rtusim::SamplingTable ExtendedTable(std::uint16_t bankEnd, std::uint8_t bankOrg = 2,
                                    std::uint16_t bottom = 0x6F00) {
  rtusim::SamplingTable t = WordTable(0x0100);
  t.bankOrg = bankOrg;
  t.bankExt = true;
  t.bankEnd = bankEnd;
  t.bottom = t.pointeur = bottom;
  return t;
}

// The ring of a case: in bank 0 up to `top`, or extended up to `bankEnd` of bank 2.
rtusim::SamplingTable RingTable(bool extended, std::uint16_t top, std::uint16_t bankEnd) {
  return extended ? ExtendedTable(bankEnd) : WordTable(top);
}

// The RTU records `written` samples after the `afterRead`th memory read of the download.
std::function<void(rtusim::Station&)> RecordingDuringTheDownload(int afterRead, int written) {
  return [afterRead, written](rtusim::Station& st) {
    rtusim::recordDuringDownload(st, 0, afterRead, written);
  };
}

// Records of `values`, one a minute, the newest at kLast.
void ExpectOneAMinuteUpToLast(const std::vector<HistoryRecord>& records,
                              const std::vector<std::int32_t>& values) {
  std::vector<std::int32_t> recorded;
  for (const HistoryRecord& r : records) recorded.push_back(r.value);
  EXPECT_EQ(recorded, values);
  ASSERT_FALSE(records.empty());
  for (std::size_t i = 1; i < records.size(); ++i) {
    ASSERT_EQ(records[i].time - records[i - 1].time, 60u) << i;
  }
  EXPECT_EQ(records.back().time, kLast);
}

// The log has a "Shift" line only with `shiftLine` (nullptr: none), and that line.
void ExpectShiftLine(const std::string& log, const char* shiftLine) {
  EXPECT_EQ(log.find("Shift = ") != std::string::npos, shiftLine != nullptr) << log;
  if (shiftLine != nullptr) {
    EXPECT_NE(log.find(std::string(" : ") + shiftLine + "\r\n"), std::string::npos) << log;
  }
}

TEST_F(SamplingTest, AnEmptyTableIsReadAsNoRecordsWithoutEvents) {
  SetUpTable(0, WordTable(), 0);
  ASSERT_TRUE(Download(3, 0, 5300, 1234));
  ASSERT_NE(request_.tableResult, nullptr);
  EXPECT_EQ(request_.tableResult->table, 3u);
  EXPECT_EQ(request_.tableResult->count, 0u);
  EXPECT_EQ(request_.newestTime, 1234u);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(TakeRequests(), std::vector<Bytes>{ControlRead(3)});
  // The degree sign is the single byte 0xB0.
  EXPECT_TRUE(
      LogHas("Table n\xB0"
             "3 is empty"))
      << ReadLog();
  EXPECT_TRUE(LogHas("Sampling Table Station 1 Table 3"));
  EXPECT_TRUE(LogHas("Bottom=1000 Pointeur=1000 Top=1100 Bouclage=0"));
  EXPECT_TRUE(LogHas("BankEc=0 BankExt=0 BankOrg=0"));
  EXPECT_TRUE(LogHas("Format=1 Type=1 SizeRecord=2 Address=0123"));
}

TEST_F(SamplingTest, SinceZeroReadsTheWholeRingInUseOldestFirst) {
  SetUpTable(0, WordTable(), 10, 100);
  ASSERT_TRUE(Download(3, 0));
  const std::vector<HistoryRecord> records = Records();
  ASSERT_EQ(records.size(), 10u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].time, kLast - (9 - i) * 60) << i;
    EXPECT_EQ(records[i].ident, kWordIdent) << i;
    EXPECT_EQ(records[i].value, static_cast<std::int32_t>(100 + i)) << i;
  }
  EXPECT_EQ(request_.newestTime, kLast);
  EXPECT_EQ(TakeRequests(),
            (std::vector<Bytes>{ControlRead(3), MemoryRead(0x1000, 0, 20), ControlRead(3)}));
  EXPECT_TRUE(LogHas("NbElements Stored = 10. Updated Ptr = 1014 Updated BankEc=0"));
}

// Only the samples newer than `since` are read, from where they start in the ring.
TEST_F(SamplingTest, SinceKeepsOnlyTheNewerSamples) {
  struct Case {
    std::uint32_t since;
    std::vector<std::int32_t> values;
  };
  const Case cases[] = {
      {kLast, {}},
      {kLast - 1, {9}},
      {kLast - 60, {9}},
      {kLast - 61, {8, 9}},
      {kLast - 3 * 60, {7, 8, 9}},
      {kLast - 9 * 60, Range(1, 9)},
      {kLast - 10 * 60, Range(0, 9)},
      {kLast - 1000 * 60, Range(0, 9)},
      // The RTU's clock went back: everything is newer in unsigned arithmetic.
      {kLast + 100, Range(0, 9)},
  };
  SetUpTable(0, WordTable(), 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(kLast - static_cast<std::int64_t>(c.since));
    ASSERT_TRUE(Download(3, 0, 5300, c.since));
    EXPECT_EQ(Values(), c.values);
    const std::vector<Bytes> reads = MemoryReads();
    if (c.values.empty()) {
      EXPECT_TRUE(reads.empty());
      EXPECT_EQ(request_.newestTime, c.since);
      continue;
    }
    const auto n = static_cast<std::uint8_t>(2 * c.values.size());
    EXPECT_EQ(reads, std::vector<Bytes>{MemoryRead(0x1014 - n, 0, n)});
    EXPECT_EQ(Records().back().time, kLast);
    EXPECT_EQ(request_.newestTime, c.since > kLast ? c.since : kLast);
  }
}

// A wrapped ring read whole starts at Pointeur, runs up to Top, continues at Bottom and ends at
// Pointeur.
TEST_F(SamplingTest, AWrappedRingIsReadFromPointeurToTopThenFromBottom) {
  SetUpTable(0, WordTable(0x112C), 200);  // 150 words; the newest 50 start again at Bottom
  WithTable(0, [](rtusim::SamplingTable& t) {
    ASSERT_TRUE(t.bouclage);
    ASSERT_EQ(t.pointeur, 0x1064);
  });
  ASSERT_TRUE(Download(3, 0));
  EXPECT_EQ(MemoryReads(),
            (std::vector<Bytes>{MemoryRead(0x1064, 0, 128), MemoryRead(0x10E4, 0, 128),
                                MemoryRead(0x1000, 0, 100)}));
  EXPECT_EQ(Values(), Range(50, 199));
  EXPECT_EQ(Records().front().time, kLast - 149 * 60);
  EXPECT_EQ(Records().back().time, kLast);
  // Nothing was written meanwhile: nothing dropped.
  EXPECT_TRUE(LogHas("Shift = 0"));
}

// Rings whose parts are not a whole number of samples: the RTU writes each part's samples from
// its start and leaves the bytes at its end too few for one more unused. Reads running over a
// part's end read those spare bytes and decode none of them; a read starts on a sample.
TEST_F(SamplingTest, RingsWithSpareBytesAreReadWithoutCuttingASample) {
  struct Case {
    const char* name;
    bool extended;
    int samples;
    std::uint32_t since;
    int afterRead, written;
    std::vector<Bytes> reads;
    std::vector<std::int32_t> values;
  };
  std::vector<Bytes> wholeRing;
  for (std::uint16_t a = 0x1028; a < 0x13A8; a += 128) wholeRing.push_back(MemoryRead(a, 0, 128));
  wholeRing.push_back(MemoryRead(0x13A8, 0, 106));
  wholeRing.push_back(MemoryRead(0x1000, 0, 40));
  const Case cases[] = {
      {"not wrapped", false, 100, 0, 0, 0,
       Reads{MemoryRead(0x1000, 0, 128), MemoryRead(0x1080, 0, 128), MemoryRead(0x1100, 0, 128),
             MemoryRead(0x1180, 0, 16)},
       Range(0, 99)},
      {"wrapped, since 0: the whole ring", false, 260, 0, 0, 0, wholeRing, Range(10, 259)},
      {"wrapped, since across the wrap", false, 260, kLast - 20 * 60, 0, 0,
       Reads{MemoryRead(0x13C0, 0, 82), MemoryRead(0x1000, 0, 40)}, Range(240, 259)},
      {"wrapped, 3 written meanwhile", false, 260, 0, 1, 3, wholeRing, Range(13, 259)},
      {"extended, spare bytes before BankEnd", true, 150, 0, 0, 0,
       Reads{MemoryRead(0x6F58, 2, 128), MemoryRead(0x6FD8, 2, 128), MemoryRead(0x0000, 3, 128),
             MemoryRead(0x0080, 3, 128), MemoryRead(0x6F00, 2, 88)},
       Range(22, 149)},
      {"extended, since across both banks' ends", true, 150, kLast - 100 * 60, 0, 0,
       Reads{MemoryRead(0x6FC8, 2, 128), MemoryRead(0x0000, 3, 128), MemoryRead(0x0080, 3, 128),
             MemoryRead(0x6F00, 2, 88)},
       Range(50, 149)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 4-byte samples; 1002 bytes (250 samples and 2 spare bytes), or 258 bytes in the first bank
    // (64 samples, 2 spare) and 256 in the next (64 samples).
    rtusim::SamplingTable t = RingTable(c.extended, 0x13EA, 0x7002);
    t.format = 3;
    SetUpTable(0, t, c.samples);
    if (c.afterRead > 0) WithStation(RecordingDuringTheDownload(c.afterRead, c.written));
    const bool ok = Download(3, 0, 5300, c.since);
    EXPECT_TRUE(ok) << std::hex << DownloadError();
    if (!ok) continue;
    EXPECT_EQ(MemoryReads(), c.reads);
    ASSERT_NO_FATAL_FAILURE(ExpectOneAMinuteUpToLast(Records(), c.values));
  }
}

// A table that has just been filled shows its wrap point: Pointeur at Top (or, extended, at
// Top of the next bank), with or without Bouclage. It holds the whole ring, read from Bottom up
// to Top like a ring whose pointer is back at Bottom. Pointeur at BankEnd is the bank change:
// the next sample goes to address 0 of the next bank.
TEST_F(SamplingTest, TablesAtTheirWrapPointAreReadWhole) {
  struct Case {
    const char* name;
    bool extended;
    int samples;  // recorded before the pointer is set
    std::uint16_t pointeur;
    bool bankEc, bouclage;
    std::uint32_t since;
    std::vector<Bytes> reads;
    std::vector<std::int32_t> values;
  };
  const std::vector<Bytes> ringReads = {MemoryRead(0x1000, 0, 128), MemoryRead(0x1080, 0, 128)};
  const std::vector<Bytes> extendedReads = {MemoryRead(0x6F00, 2, 128), MemoryRead(0x6F80, 2, 128),
                                            MemoryRead(0x0000, 3, 128), MemoryRead(0x0080, 3, 128)};
  const Case cases[] = {
      {"Top, not wrapped", false, 128, 0x1100, false, false, 0, ringReads, Range(0, 127)},
      {"Top, wrapped", false, 256, 0x1100, false, true, 0, ringReads, Range(128, 255)},
      {"Top, not wrapped, since inside", false, 128, 0x1100, false, false, kLast - 10 * 60,
       Reads{MemoryRead(0x10EC, 0, 20)}, Range(118, 127)},
      {"Top, wrapped, since inside", false, 256, 0x1100, false, true, kLast - 10 * 60,
       Reads{MemoryRead(0x10EC, 0, 20)}, Range(246, 255)},
      {"extended, Top of the next bank", true, 256, 0x0100, true, false, 0, extendedReads,
       Range(0, 255)},
      {"extended, Top of the next bank, since inside", true, 256, 0x0100, true, true,
       kLast - 10 * 60, Reads{MemoryRead(0x00EC, 3, 20)}, Range(246, 255)},
      {"extended, BankEnd", true, 128, 0x7000, false, false, 0,
       Reads{MemoryRead(0x6F00, 2, 128), MemoryRead(0x6F80, 2, 128)}, Range(0, 127)},
      {"extended, BankEnd, wrapped", true, 384, 0x7000, false, true, 0,
       Reads{MemoryRead(0x0000, 3, 128), MemoryRead(0x0080, 3, 128), MemoryRead(0x6F00, 2, 128),
             MemoryRead(0x6F80, 2, 128)},
       Range(128, 383)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Words: 128 samples in the ring, or 128 in each bank.
    SetUpTable(0, RingTable(c.extended, 0x1100, 0x7000), c.samples);
    WithTable(0, [&](rtusim::SamplingTable& now) {
      now.pointeur = c.pointeur;
      now.bankEc = c.bankEc;
      now.bouclage = c.bouclage;
    });
    const bool ok = Download(3, 0, 5300, c.since);
    EXPECT_TRUE(ok) << std::hex << DownloadError();
    if (!ok) continue;
    EXPECT_EQ(MemoryReads(), c.reads);
    ASSERT_NO_FATAL_FAILURE(ExpectOneAMinuteUpToLast(Records(), c.values));
    EXPECT_EQ(request_.newestTime, kLast);
  }
}

// Samples written while the table is read bring Pointeur to the wrap point (Top) or to the bank
// change (BankEnd), where an RTU may show it: the second reading gives the samples written
// meanwhile, counted in places of the ring (Top is the place of Bottom, BankEnd that of address 0
// of the next bank).
TEST_F(SamplingTest, ASecondReadingAtTheWrapPointGivesTheShift) {
  struct Case {
    const char* name;
    bool extended;
    int samples;
    std::int32_t firstAt;  // -1: where the simulator leaves it, else the first Pointeur (Top)
    int written;           // after the first block read
    std::uint16_t secondAt;
    bool secondBankEc;
    std::vector<std::int32_t> values;
    const char* shiftLine;  // nullptr: no "Shift" line
  };
  const Case cases[] = {
      {"126 of 128, 2 written: Top", false, 126, -1, 2, 0x1200, false, Range(0, 125), "Shift = 0"},
      {"full ring, 2 written: Top", false, 254, -1, 2, 0x1200, false, Range(128, 253), "Shift = 2"},
      {"first at Top, 3 written", false, 128, 0x1200, 3, 0x100C, false, Range(3, 127), "Shift = 3"},
      {"first and second at Top, none written", false, 128, 0x1200, 0, 0x1200, false, Range(0, 127),
       "Shift = 0"},
      {"extended, full ring, 2 written: BankEnd", true, 190, -1, 2, 0x7000, false, Range(64, 189),
       "Shift = 2"},
      {"extended, full ring, 2 written: Top", true, 254, -1, 2, 0x0100, true, Range(128, 253),
       "Shift = 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 4-byte samples: 128 in the ring, or 64 in each bank.
    rtusim::SamplingTable t = RingTable(c.extended, 0x1200, 0x7000);
    t.format = 3;
    SetUpTable(0, t, c.samples);
    if (c.firstAt >= 0) {
      WithTable(0, [&](rtusim::SamplingTable& now) {
        now.pointeur = static_cast<std::uint16_t>(c.firstAt);
        now.bouclage = false;
      });
    }
    if (c.written > 0) WithStation(RecordingDuringTheDownload(1, c.written));
    const rtusim::FunctionHandler standard = model_.handler(0x18);
    int calls = 0;
    model_.setHandler(0x18, {[&](rtusim::Station& st, const rtusim::Request& r) {
                               rtusim::Pdu pdu = standard.handle(st, r);
                               if (++calls == 2 && pdu.size() > 19) {
                                 pdu[2 + 6] = static_cast<std::uint8_t>(c.secondAt >> 8);
                                 pdu[2 + 7] = static_cast<std::uint8_t>(c.secondAt);
                                 pdu[2 + 17] = static_cast<std::uint8_t>((pdu[2 + 17] & 0xFE) |
                                                                         (c.secondBankEc ? 1 : 0));
                               }
                               return pdu;
                             },
                             standard.requestSize});
    std::remove(logPath_.c_str());
    const bool ok = Download(3, 0);
    model_.setHandler(0x18, standard);
    EXPECT_TRUE(ok) << std::hex << DownloadError();
    if (!ok) continue;
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(Values(), c.values);
    ASSERT_FALSE(Records().empty());
    EXPECT_EQ(Records().back().time, kLast);
    EXPECT_EQ(request_.newestTime, kLast);
    ExpectShiftLine(ReadLog(), c.shiftLine);
  }
}

struct FormatCase {
  const char* name;
  int deviceType;
  int format;
  int type;
  int size;  // device type 257 only
  std::uint16_t address;
  Bytes ring;
  std::uint32_t typeCode;
  std::vector<std::int32_t> values;
};

TEST_F(SamplingTest, FormatsGiveTheirValuesAndTypeCodes) {
  const FormatCase cases[] = {
      {"byte, type 2", 0, 0, 2, 0, 0x0200, {0xFE, 0x01}, 2, {0xFE, 0x01}},
      {"word, type 3", 0, 1, 3, 0, 0x0200, {0xBE, 0xEF}, 3, {0xBEEF}},
      {"word plus 4, type 1", 0, 2, 1, 0, 0x0200, {0x80, 0x01}, 5, {0x8001}},
      {"double word at 0x5A10", 0, 3, 1, 0, 0x5A10, {0x12, 0x34, 0x56, 0x78}, 9, {0x12345678}},
      {"double word at 0x5AFF", 0, 3, 0, 0, 0x5AFF, {0xFF, 0xFF, 0xFF, 0xFF}, 8, {-1}},
      {"double word at 0x5B10", 0, 3, 1, 0, 0x5B10, {0x12, 0x34, 0x56, 0x78}, 1, {0x12345678}},
      {"double word at 0x59FF", 0, 3, 2, 0, 0x59FF, {0, 0, 0, 7}, 2, {7}},
      {"257 double word at 0x5A10",
       257,
       3,
       1,
       4,
       0x5A10,
       {0x78, 0x56, 0x34, 0x12},
       1,
       {0x12345678}},
      {"257 word", 257, 1, 2, 2, 0x0300, {0xEF, 0xBE}, 2, {0xBEEF}},
      {"257 word plus 4", 257, 2, 3, 2, 0x0300, {0x01, 0x80}, 7, {0x8001}},
      {"257 byte", 257, 0, 1, 1, 0x0300, {0x7F}, 1, {0x7F}},
      {"257 word in 4 bytes",
       257,
       1,
       0,
       4,
       0x0300,
       {0xEF, 0xBE, 0xAA, 0xAA, 0x34, 0x12, 0, 0},
       0,
       {0xBEEF, 0x1234}},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    rtusim::SamplingTable t = WordTable();
    t.deviceType = c.deviceType;
    t.format = c.format;
    t.type = c.type;
    t.sizeRecord = c.size;
    t.address = c.address;
    t.pointeur = static_cast<std::uint16_t>(0x1000 + c.ring.size());
    t.lastSampleTime = kLast;
    WithStation([&](rtusim::Station& st) {
      rtusim::putSamplingTable(st, 0, t);
      st.state<rtusim::MemoryBanks>().put(4, 0x1000, c.ring);
    });
    ASSERT_TRUE(Download(3, c.deviceType));
    EXPECT_EQ(Values(), c.values);
    for (const HistoryRecord& r : Records()) {
      EXPECT_EQ(r.ident, (c.typeCode << 16) | 0x8000u | c.address);
    }
    ASSERT_FALSE(Events().empty());
    EXPECT_EQ(Events().front(), (Event{ORVAN_DB_EVENT_TABLE_SIZE, 3, 0x8000u | c.address,
                                       static_cast<std::uint32_t>(c.values.size())}));
    Events().clear();
  }
}

// The period from the control block, seen in the times of two samples.
TEST_F(SamplingTest, PeriodsDecodeByVersion) {
  struct Case {
    std::uint32_t osVersion;
    std::uint8_t d27;
    std::uint8_t d28;
    std::uint32_t period;
  };
  const Case cases[] = {
      {4999, 15, 1, 900}, {4999, 2, 0, 7200},   {4999, 45, 2, 45},    {4999, 7, 9, 7},
      {0, 1, 0, 3600},    {5000, 25, 0, 43200}, {5000, 19, 1, 43200}, {5000, 13, 0, 900},
      {5000, 0, 0, 1},    {5000, 1, 0, 1},      {5129, 8, 0, 60},     {5300, 3, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.osVersion) + " D27=" + std::to_string(c.d27) +
                 " D28=" + std::to_string(c.d28));
    rtusim::SamplingTable t = WordTable();
    t.osVersion = c.osVersion;
    t.forcedBytes = {{27, c.d27}, {28, c.d28}};
    SetUpTable(0, t, 2);
    ASSERT_TRUE(Download(3, 0, c.osVersion));
    const std::vector<HistoryRecord> records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].time - records[0].time, c.period);
    EXPECT_EQ(records[1].time, kLast);
    EXPECT_EQ(records[0].ident & 0xFFFF, 0x8123u);  // the address in the version's byte order
  }
}

TEST_F(SamplingTest, TheCodeTableHasTwentyPeriods) {
  const std::uint32_t expected[20] = {1,   1,   2,   4,   5,    10,   15,   30,    60,    120,
                                      240, 300, 600, 900, 1800, 3600, 7200, 14400, 21600, 43200};
  for (int code = 0; code < 20; ++code) {
    EXPECT_EQ(orvan::SamplePeriodCodes[code], expected[code]) << code;
  }
}

TEST_F(SamplingTest, DeviceType257TablesAreReadLowByteFirst) {
  rtusim::SamplingTable t = WordTable();
  t.deviceType = 257;
  t.bottom = t.pointeur = 0x2000;
  t.top = 0x2100;
  t.format = 1;
  t.sizeRecord = 2;
  t.type = 2;
  t.address = 0x0456;
  t.period = 120;
  SetUpTable(5, t, 5, 0x1230);
  WithStation([](rtusim::Station& st) {
    const std::vector<std::uint8_t>& bank = st.state<rtusim::MemoryBanks>().banks[4];
    EXPECT_EQ(bank[0x2000], 0x30);  // low byte first in the RTU's memory
    EXPECT_EQ(bank[0x2001], 0x12);
  });
  ASSERT_TRUE(Download(8, 257));
  const std::vector<HistoryRecord> records = Records();
  ASSERT_EQ(records.size(), 5u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].time, kLast - (4 - i) * 120);
    EXPECT_EQ(records[i].ident, (2u << 16) | 0x8456u);
    EXPECT_EQ(records[i].value, static_cast<std::int32_t>(0x1230 + i));
  }
  EXPECT_EQ(request_.tableResult->table, 8u);
  EXPECT_EQ(TakeRequests(),
            (std::vector<Bytes>{ControlRead(8), MemoryRead(0x2000, 0, 10), ControlRead(8)}));
}

TEST_F(SamplingTest, ATableTheRtuDoesNotHaveFailsAsInvalid) {
  SetUpTable(0, WordTable(), 3);
  ClearLastError();
  EXPECT_FALSE(Download(4, 0));
  EXPECT_EQ(DownloadError(), ORVAN_E_INVALID_TABLE);
  EXPECT_EQ(request_.tableResult, nullptr);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(TakeRequests(), std::vector<Bytes>{ControlRead(4)});
  EXPECT_TRUE(LogHas("ZelkReadSamplingFcb() failed. Abort."));
}

// Extended tables: the ring continues from BankEnd of bank BankOrg at address 0 of the next bank.
struct ExtendedCase {
  const char* name;
  std::uint32_t osVersion;
  std::uint8_t bankOrg;
  std::uint16_t bankEnd;  // as the control block gives it
  std::uint16_t bottom;
  int samples;
  std::vector<Bytes> reads;
  std::vector<std::int32_t> values;
};

TEST_F(SamplingTest, ExtendedTablesAreReadAcrossTheBankBoundaryWithoutAGap) {
  const ExtendedCase cases[] = {
      {"not wrapped, Pointeur in the next bank", 5300, 2, 0x7000, 0x6F00, 200,
       Reads{MemoryRead(0x6F00, 2, 128), MemoryRead(0x6F80, 2, 128), MemoryRead(0x0000, 3, 128),
             MemoryRead(0x0080, 3, 16)},
       Range(0, 199)},
      {"default BankEnd 0x8000 outside bank 0", 5130, 1, 0, 0x7F00, 200,
       Reads{MemoryRead(0x7F00, 1, 128), MemoryRead(0x7F80, 1, 128), MemoryRead(0x0000, 2, 128),
             MemoryRead(0x0080, 2, 16)},
       Range(0, 199)},
      {"wrapped, Pointeur in the first bank", 5300, 2, 0x7000, 0x6F00, 300,
       Reads{MemoryRead(0x6F58, 2, 128), MemoryRead(0x6FD8, 2, 128), MemoryRead(0x0000, 3, 128),
             MemoryRead(0x0080, 3, 128), MemoryRead(0x6F00, 2, 88)},
       Range(44, 299)},
      {"wrapped, Pointeur in the next bank", 5300, 2, 0x7000, 0x6F00, 414,
       Reads{MemoryRead(0x003C, 3, 128), MemoryRead(0x00BC, 3, 128), MemoryRead(0x6F00, 2, 128),
             MemoryRead(0x6F80, 2, 128), MemoryRead(0x0000, 3, 60)},
       Range(158, 413)},
  };
  for (const ExtendedCase& c : cases) {
    SCOPED_TRACE(c.name);
    rtusim::SamplingTable t = ExtendedTable(c.bankEnd, c.bankOrg, c.bottom);
    t.osVersion = c.osVersion;
    SetUpTable(0, t, c.samples);
    ASSERT_TRUE(Download(3, 0, c.osVersion)) << std::hex << DownloadError();
    EXPECT_EQ(MemoryReads(), c.reads);
    ASSERT_NO_FATAL_FAILURE(ExpectOneAMinuteUpToLast(Records(), c.values));
  }
}

// Bank 0 without BankEnd ends at OSBas, the word at 0xFFFC of bank 0.
class OsBasTest : public SamplingTest {
 protected:
  void SetUp() override {
    SamplingTest::SetUp();
    const rtusim::SamplingTable t = ExtendedTable(0, 0);
    WithStation([](rtusim::Station& st) { rtusim::setOsBas(st, 0x7000); });
    SetUpTable(0, t, 10);
  }
};

TEST_F(OsBasTest, IsReadBeforeTheRing) {
  ASSERT_TRUE(Download(3, 0));
  EXPECT_EQ(TakeRequests(), (std::vector<Bytes>{ControlRead(3), MemoryRead(0xFFFC, 0, 2),
                                                MemoryRead(0x6F00, 0, 20), ControlRead(3)}));
  EXPECT_EQ(Values(), Range(0, 9));
}

TEST_F(OsBasTest, ZeroFailsTheTable) {
  WithStation([](rtusim::Station& st) { rtusim::setOsBas(st, 0); });
  ClearLastError();
  EXPECT_FALSE(Download(3, 0));
  EXPECT_EQ(DownloadError(), ORVAN_E_MEMORY_CORRUPTED);
  EXPECT_TRUE(LogHas("Can't read OSBas. Abort"));
  EXPECT_EQ(request_.tableResult, nullptr);
  EXPECT_EQ(TakeRequests(), (std::vector<Bytes>{ControlRead(3), MemoryRead(0xFFFC, 0, 2)}));
}

TEST_F(OsBasTest, AFailedReadFailsTheTableWithItsError) {
  rtusim::Fault pass;
  model_.injectFault(pass, 1);
  Inject("exception:2");
  EXPECT_FALSE(Download(3, 0));
  EXPECT_EQ(DownloadError(), ORVAN_E_ILLEGAL_DATA_ADDRESS);
  EXPECT_TRUE(LogHas("Can't read OSBas. Abort"));
  EXPECT_EQ(request_.tableResult, nullptr);
}

// The RTU records while the table is read: what it may have written over is dropped.
struct RecordingCase {
  const char* name;
  bool extended;
  int samples;
  int afterRead;  // 0: no recording
  int written;
  std::vector<std::int32_t> values;
  const char* shiftLine;  // nullptr: no "Shift" line
};

TEST_F(SamplingTest, SamplesWrittenDuringTheDownloadDropTheOldest) {
  const RecordingCase cases[] = {
      {"full ring, 2 samples", false, 133, 1, 2, Range(7, 132), "Shift = 2"},
      {"full ring, 3 samples after the last block", false, 133, 5, 3, Range(8, 132), "Shift = 3"},
      {"full ring, nothing written", false, 133, 0, 0, Range(5, 132), "Shift = 0"},
      {"ring not full", false, 100, 1, 2, Range(0, 99), nullptr},
      {"extended, Pointeur moves into the next bank", true, 190, 1, 3, Range(65, 189), "Shift = 3"},
      {"extended, Pointeur moves back to Bottom", true, 254, 1, 3, Range(129, 253), "Shift = 3"},
  };
  for (const RecordingCase& c : cases) {
    SCOPED_TRACE(c.name);
    rtusim::SamplingTable t = RingTable(c.extended, 0x1200, 0x7000);
    t.format = 3;  // 4 bytes: 128 samples in either ring
    SetUpTable(0, t, c.samples);
    if (c.afterRead > 0) WithStation(RecordingDuringTheDownload(c.afterRead, c.written));
    std::remove(logPath_.c_str());
    ASSERT_TRUE(Download(3, 0)) << std::hex << DownloadError();
    EXPECT_EQ(Values(), c.values);
    ASSERT_FALSE(Records().empty());
    EXPECT_EQ(Records().back().time, kLast);  // times of the first reading
    EXPECT_EQ(request_.newestTime, kLast);
    ExpectShiftLine(ReadLog(), c.shiftLine);
    WithTable(0, [&](rtusim::SamplingTable& now) {
      EXPECT_EQ(now.lastSampleTime, kLast + 60u * static_cast<std::uint32_t>(c.written));
    });
  }
}

TEST_F(SamplingTest, EventsComeInOrder) {
  SetUpTable(0, WordTable(0x112C), 200);
  ASSERT_TRUE(Download(3, 0, 5300, 0, ORVAN_DB_NOTIFY_BUFFER));
  const auto buffer =
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(request_.tableResult));
  EXPECT_EQ(Events(), (std::vector<Event>{{ORVAN_DB_EVENT_TABLE_SIZE, 3, 0x8123, 150},
                                          {ORVAN_DB_EVENT_TABLE_BUFFER, 3, buffer, 0},
                                          {ORVAN_DB_EVENT_PROGRESS, 3, 64, 150},
                                          {ORVAN_DB_EVENT_PROGRESS, 3, 100, 150},
                                          {ORVAN_DB_EVENT_PROGRESS, 3, 150, 150}}));
  Events().clear();
  ASSERT_TRUE(Download(3, 0, 5300, kLast - 2 * 60));
  EXPECT_EQ(Events(), (std::vector<Event>{{ORVAN_DB_EVENT_TABLE_SIZE, 3, 0x8123, 2},
                                          {ORVAN_DB_EVENT_PROGRESS, 3, 2, 2}}));
}

// A read that fails after the control block fails the table with the read's error.
TEST_F(SamplingTest, AFailedReadFailsTheTableWithItsError) {
  struct Case {
    const char* name;
    int passing;  // requests answered before the failing one
    const char* fault;
    std::uint32_t error;
    const char* logLine;
  };
  const Case cases[] = {
      {"second block read", 2, "exception:2", ORVAN_E_ILLEGAL_DATA_ADDRESS,
       "Error reading memory : 72 bytes at address (1080,0)"},
      {"pointer re-read", 3, "exception:4", ORVAN_E_SLAVE_DEVICE_FAILURE,
       "Can't read updated pointer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.clearFaults();
    SetUpTable(0, WordTable(), 100);
    rtusim::Fault pass;
    model_.injectFault(pass, c.passing);
    Inject(c.fault);
    std::remove(logPath_.c_str());
    EXPECT_FALSE(Download(3, 0));
    EXPECT_EQ(DownloadError(), c.error);
    EXPECT_EQ(request_.tableResult, nullptr);
    EXPECT_TRUE(LogHas(c.logLine)) << ReadLog();
  }
}

}  // namespace
}  // namespace sampling_test
