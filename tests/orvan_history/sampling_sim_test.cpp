// The simulator's sampling tables: control block answers of every layout, the configuration
// section, recording during a download, and a whole download through OrvanDownloadDB.
#include <map>

#include "rtu_sim/config_file.h"
#include "rtu_sim/zelk_variables.h"
#include "sampling_fixture.h"

namespace sampling_test {
namespace {

// Hands the PDU straight to the simulator's station 1 and returns its answer PDU, so a test can
// check the RTU's side without the library's reader in between.
rtusim::Pdu Process(rtusim::RtuModel& model, const Bytes& pdu) {
  return model.process(1, pdu.data(), pdu.size(), false).pdu;
}

// One configuration and the answer expected for it. `length` counts data bytes alone, without the
// function code and length byte in front of them, and positions absent from `bytes` are not
// checked.
struct LayoutCase {
  const char* name;
  const char* config;
  std::size_t length;
  std::map<int, std::uint8_t> bytes;  // data byte -> value
};

// Common part: words of type 1 at 0x1234 every 15 minutes, 3 samples, the newest at
// 2024-03-01 06:00:00 local time (EST5).
const char kTableBody[] =
    "table = 2\n"
    "address = 0x1234\n"
    "period = 900\n"
    "format = 2\n"
    "type = 1\n"
    "generate = 3 10 5\n"
    "last_sample_time = 1709290800\n";

// Pins the byte positions the simulator gives each layout. Three 2-byte samples from Bottom 0x1000
// put Pointeur at 0x1006; from 0x7FFC the first two fill the bank up to 0x8000 and the third goes
// to the start of the next one, hence Pointeur 0x0002 with D17 set. The address changes byte order
// at version 5000, and 900 seconds is sent as 15 and 1 before it but as 13 from it on. Device type
// 257 sends the last sample time as calendar seconds, low byte first (0x65E1B530), instead of
// local date fields.
TEST_F(SamplingTest, ControlBlocksFollowTheLayoutOfEachVersion) {
  const LayoutCase cases[] = {
      {"before 5000",
       "os_version = 4999\nbottom = 0x1000\ntop = 0x1100\n",
       30,
       {{6, 0x10},
        {7, 0x06},
        {11, 124},
        {12, 3},
        {13, 1},
        {14, 6},
        {15, 0},
        {16, 0},
        {17, 0x00},
        {21, 0x10},
        {22, 0x00},
        {23, 0x11},
        {24, 0x00},
        {25, 0x12},
        {26, 0x34},
        {27, 15},
        {28, 1},
        {29, 0x81}}},
      {"from 5000",
       "os_version = 5000\nbottom = 0x1000\ntop = 0x1100\n",
       30,
       {{6, 0x10}, {7, 0x06}, {25, 0x34}, {26, 0x12}, {27, 13}, {29, 0x81}}},
      {"from 5130, extended with Pointeur in the next bank",
       "os_version = 5130\nbank = 2\nextended = yes\nbottom = 0x7FFC\ntop = 0x100\n",
       36,
       {{6, 0x00}, {7, 0x02}, {17, 0x01}, {21, 0x7F}, {22, 0xFC}, {35, 0x82}}},
      {"from 5300, with BankEnd",
       "os_version = 5300\nbank = 1\nextended = yes\nbank_end = 0x7000\nbottom = 0x6F00\n"
       "top = 0x100\n",
       38,
       {{6, 0x6F}, {7, 0x06}, {17, 0x00}, {35, 0x81}, {36, 0x70}, {37, 0x00}}},
      {"device type 257",
       "device_type = 257\nsize = 2\nformat = 1\nperiod = 900\nbottom = 0x1000\ntop = 0x1100\n",
       30,
       {{1, 0x34},
        {2, 0x12},
        {3, 15},
        {4, 0},
        {5, 1},
        {6, 2},
        {7, 1},
        {9, 0x00},
        {10, 0x10},
        {11, 0x00},
        {12, 0x11},
        {15, 0x06},
        {16, 0x10},
        {25, 0x30},
        {26, 0xB5},
        {27, 0xE1},
        {28, 0x65},
        {29, 0}}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's lines come after the common ones, so a key given twice takes the later value: the
    // 257 case repeats `format` and expects 1 in D7, not the common 2.
    Configure(std::string("[sampling 1]\n") + kTableBody + c.config);
    const rtusim::Pdu pdu = Process(model_, {0x18, 2, 0});
    ASSERT_EQ(pdu.size(), 2 + c.length);
    EXPECT_EQ(pdu[0], 0x18);
    EXPECT_EQ(pdu[1], c.length);
    // Data byte 0 sits behind the function code and the length byte, hence the offset of 2.
    for (const auto& b : c.bytes) EXPECT_EQ(pdu[2 + b.first], b.second) << "D" << b.first;
  }
}

// `generate = 3 10 5` makes three samples starting at 10 in steps of 5: 10, 15, 20. Reading the
// simulator's memory directly checks the stored byte order without relying on the library to
// decode it.
TEST_F(SamplingTest, SamplesAreStoredHighByteFirstOnDeviceType0) {
  Configure(std::string("[sampling 1]\n") + kTableBody + "bottom = 0x1000\ntop = 0x1100\n");
  WithStation([](rtusim::Station& st) {
    // The configuration names no bank, and the samples are found in `banks[4]`, where ring
    // addresses serve directly as indexes.
    const std::vector<std::uint8_t>& bank = st.state<rtusim::MemoryBanks>().banks[4];
    EXPECT_EQ(Bytes(bank.begin() + 0x1000, bank.begin() + 0x1006),
              (Bytes{0x00, 10, 0x00, 15, 0x00, 20}));
  });
}

// A table that is not configured is still a normal answer, with a data length of 0, whereas a
// malformed request gets an exception: 0x98 is 0x18 with the top bit set, followed by code 3.
TEST_F(SamplingTest, AnUnknownTableAnswersWithoutData) {
  SetUpTable(0, WordTable(), 1);
  EXPECT_EQ(Process(model_, {0x18, 1, 0}), (rtusim::Pdu{0x18, 0}));
  EXPECT_EQ(Process(model_, {0x18, 0}), (rtusim::Pdu{0x98, 3}));  // a request of the wrong length
}

TEST_F(SamplingTest, TheConfigurationRefusesWhatTheRtuCannotAnswer) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"[sampling 1]\nbottom = 0x1000\n", "line 1: table"},
      {"[sampling 1]\ntable = 0\nperiod = 7\n", "line 3: period"},
      {"[sampling 1]\ntable = 0\nos_version = 4999\nperiod = 3601\n", "line 4: period"},
      {"[sampling 1]\ntable = 0\ndevice_type = 257\nperiod = 90\n", "line 4: period"},
      {"[sampling 1]\ntable = 0\nformat = 4\n", "format"},
      {"[sampling 1]\ntable = 0\nsize = 4\n", "format"},
      {"[sampling 1]\ntable = 256\n", "line 2: table"},
      {"[sampling 1]\ntable = 0\ncolour = red\n", "line 3: colour"},
      {"[sampling 1]\ntable = 0\nrecord_during_download = 0 2\n", "line 3: record_during_download"},
      {"[sampling 1]\ntable = 0\ngenerate = 1 2 3 4\n", "line 3: generate"},
      {"[sampling 1]\ntable = 0\nvalues = 1 x\n", "line 3: values"},
      {"[sampling 1]\ntable = 0\nbyte 251 = 1\n", "line 3: byte 251"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    // A fresh model for each text keeps an earlier case's partly loaded tables out of the next
    // one.
    rtusim::RtuModel model;
    EXPECT_FALSE(rtusim::loadConfigText(c.text, model, &error));
    // A substring match, so the rest of the message can be reworded as long as the line and key
    // stay.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// Top is exclusive: 0x2000 to 0x2008 holds four words. The fifth value therefore goes back to
// 0x2000, leaves Pointeur at 0x2002 and sets `bouclage`. The second configuration gives both
// fields explicitly and stores no values, so they must be taken as written.
TEST_F(SamplingTest, TheConfigurationFillsAndPositionsTheRing) {
  Configure(
      "[sampling 1]\n"
      "table = 1\n"
      "bottom = 0x2000\n"
      "top = 0x2008\n"
      "values = 1 2 3 4 5\n"  // wraps: 5 overwrites 1
      "last_sample_time = 1000000\n"
      "os_bas = 0x7000\n");
  WithTable(1, [](rtusim::SamplingTable& t) {
    EXPECT_TRUE(t.bouclage);
    EXPECT_EQ(t.pointeur, 0x2002);
    EXPECT_EQ(t.lastSampleTime, 1000000u);
  });
  WithStation([](rtusim::Station& st) {
    const std::vector<std::uint8_t>& bank = st.state<rtusim::MemoryBanks>().banks[4];
    EXPECT_EQ(Bytes(bank.begin() + 0x2000, bank.begin() + 0x2008), (Bytes{0, 5, 0, 2, 0, 3, 0, 4}));
    // `os_bas` lands in the same bank at 0xFFFC, low byte first, unlike the samples.
    EXPECT_EQ(bank[0xFFFC], 0x00);
    EXPECT_EQ(bank[0xFFFD], 0x70);
  });
  Configure(
      "[sampling 1]\ntable = 1\nbottom = 0x2000\ntop = 0x2100\npointeur = 0x2010\n"
      "bouclage = 1\n");
  WithTable(1, [](rtusim::SamplingTable& t) {
    EXPECT_TRUE(t.bouclage);
    EXPECT_EQ(t.pointeur, 0x2010);
  });
}

// `record_during_download = 2 3` records three samples after the second read that touches the
// ring. Four generated words leave Pointeur at 0x1008; the reads of 0x2000 do not count, so the
// second `inside` read triggers the recording and moves it by 6 to 0x100E. The values carry on
// from the generated ones: 4, 5, 6.
TEST_F(SamplingTest, RecordingStartsAfterTheGivenReadOfTheTablesArea) {
  Configure(
      "[sampling 1]\n"
      "table = 0\n"
      "bottom = 0x1000\n"
      "top = 0x1100\n"
      "generate = 4\n"
      "record_during_download = 2 3\n");
  const Bytes outside = {0x63, 0x00, 0x20, 4, 16};
  const Bytes inside = {0x63, 0xF8, 0x0F, 4, 16};  // 0x0FF8..0x1007 reaches the ring
  // Fetches Pointeur from the simulator at each call, since every `Process` may have moved it.
  auto pointer = [this] {
    std::uint16_t p = 0;
    WithTable(0, [&](rtusim::SamplingTable& t) { p = t.pointeur; });
    return p;
  };
  Process(model_, outside);
  Process(model_, inside);
  EXPECT_EQ(pointer(), 0x1008);
  Process(model_, outside);
  Process(model_, inside);
  EXPECT_EQ(pointer(), 0x100E);
  Process(model_, inside);
  EXPECT_EQ(pointer(), 0x100E);  // once
  WithStation([](rtusim::Station& st) {
    const std::vector<std::uint8_t>& bank = st.state<rtusim::MemoryBanks>().banks[4];
    EXPECT_EQ(Bytes(bank.begin() + 0x1000, bank.begin() + 0x100E),
              (Bytes{0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6}));
  });
}

// The example of the simulator's documentation (docs/rtu-sim-config.md), read by the library.
TEST_F(SamplingTest, DocumentedExample) {
  // Keep this text in step with the documentation it reproduces. The library's table numbers are
  // the simulator's plus 3, so the three sections are read as tables 3, 4 and 5.
  Configure(
      "[sampling 1]\n"
      "table = 0                          # the library's table 3\n"
      "bottom = 0x1000\n"
      "top = 0x1100                       # 128 words\n"
      "address = 0x5610\n"
      "type = 1\n"
      "generate = 150 1000                # wraps: the ring holds 1022..1149\n"
      "last_sample_time = 1709290800\n"
      "record_during_download = 1 2       # 2 more samples after the first block read\n"
      "\n"
      "[sampling 1]\n"
      "table = 1\n"
      "bank = 2\n"
      "extended = yes\n"
      "bank_end = 0x7000\n"
      "bottom = 0x6F00\n"
      "top = 0x0100\n"
      "format = 3\n"
      "address = 0x5A10\n"
      "period = 900\n"
      "values = 1 2 3 4 5\n"
      "\n"
      "[sampling 1]\n"
      "table = 2\n"
      "device_type = 257\n"
      "size = 4\n"
      "format = 3\n"
      "period = 300\n"
      "bottom = 0x2000\n"
      "top = 0x2400\n"
      "generate = 10\n");
  ASSERT_TRUE(Download(3, 0));
  EXPECT_EQ(Values().size(), 126u);  // 1022..1149 less the 2 the RTU wrote over meanwhile
  EXPECT_EQ(Values().front(), 1024);
  EXPECT_EQ(Values().back(), 1149);
  EXPECT_EQ(Records().back().time, kLast);
  // The identifier holds the variable type above bit 16 and the address with bit 15 set below:
  // 0x5610 becomes 0xD610.
  EXPECT_EQ(Records().back().ident, (1u << 16) | 0xD610u);

  ASSERT_TRUE(Download(4, 0));
  EXPECT_EQ(Values(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Records().back().ident, (8u << 16) | 0xDA10u);
  EXPECT_EQ(Records()[1].time - Records()[0].time, 900u);
  // With no `last_sample_time`, the simulator dates the samples from 2024-01-01 00:00:00 UTC, the
  // first one a period later, so the newest is at that start plus count times period.
  EXPECT_EQ(Records().back().time, 1704067200u + 5 * 900);

  ASSERT_TRUE(Download(5, 257));
  EXPECT_EQ(Values().size(), 10u);
  EXPECT_EQ(Values().back(), 9);
  EXPECT_EQ(Records().back().time, 1704067200u + 10 * 300);
}

// The callback receives no pointer of the test's own, so the destination goes through this global.
// It must be set before `KeepEvent` is passed to a download, because the callback uses it without
// a null check.
std::vector<Event>* g_events = nullptr;

std::int32_t ORVAN_API KeepEvent(std::uint32_t, std::uint32_t, std::int32_t event,
                                 std::int32_t table, std::uint32_t p1, std::uint32_t p2) {
  g_events->push_back({event, table, p1, p2});
  return 0;
}

// Every sampling table of an RTU through the library's export: one array sorted by time.
TEST_F(SamplingTest, AllTablesDownloadThroughTheExport) {
  // The two tables' times interleave on purpose. The first has samples at kLast - 120, kLast - 60
  // and kLast, the second at kLast - 150 and kLast - 30, so joining the tables one after the other
  // would not give the expected order.
  Configure(
      "[memory 1]\n"
      "bank 0 0x01D0 = 02\n"
      "[sampling 1]\n"
      "table = 0\n"
      "bottom = 0x1000\n"
      "top = 0x1100\n"
      "address = 0x0010\n"
      "generate = 3 100\n"
      "last_sample_time = 1709290800\n"
      "[sampling 1]\n"
      "table = 1\n"
      "device_type = 0\n"
      "bottom = 0x2000\n"
      "top = 0x2100\n"
      "address = 0x0020\n"
      "period = 120\n"
      "format = 0\n"
      "generate = 2 7\n"
      "last_sample_time = 1709290770\n");
  std::vector<Event> events;
  g_events = &events;
  HistoryRecord* records = nullptr;
  std::int32_t count = -1;
  ASSERT_EQ(OrvanDownloadDB(handle_, 0, 1, 0, 3, 5300, ORVAN_DB_ALL_TABLES, 0, KeepEvent, &records,
                            &count, 0),
            1)
      << std::hex << LastError();
  g_events = nullptr;
  ASSERT_EQ(count, 5);
  const std::uint32_t a = 0x8010, b = 0x8020;  // type 0 words at 0x0010, type 0 bytes at 0x0020
  const HistoryRecord expected[5] = {{kLast - 150, b, 7},
                                     {kLast - 120, a, 100},
                                     {kLast - 60, a, 101},
                                     {kLast - 30, b, 8},
                                     {kLast, a, 102}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].time, expected[i].time);
    EXPECT_EQ(records[i].ident, expected[i].ident);
    EXPECT_EQ(records[i].value, expected[i].value);
  }
  // The end event carries the array's address in a 32-bit parameter, so the pointer is cut to the
  // same width before the comparison.
  const auto array = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(records));
  EXPECT_EQ(events, (std::vector<Event>{{ORVAN_DB_EVENT_TABLE_BEGIN, 3, 0, 0},
                                        {ORVAN_DB_EVENT_TABLE_SIZE, 3, 0x8010, 3},
                                        {ORVAN_DB_EVENT_PROGRESS, 3, 3, 3},
                                        {ORVAN_DB_EVENT_TABLE_END, 3, 1, 3},
                                        {ORVAN_DB_EVENT_TABLE_BEGIN, 4, 0, 0},
                                        {ORVAN_DB_EVENT_TABLE_SIZE, 4, 0x8020, 2},
                                        {ORVAN_DB_EVENT_PROGRESS, 4, 2, 2},
                                        {ORVAN_DB_EVENT_TABLE_END, 4, 1, 2},
                                        {ORVAN_DB_EVENT_TABLES_DONE, -1, 0, 0},
                                        {ORVAN_DB_EVENT_END, -2, array, 5}}));
  // The array belongs to the caller once the export succeeds.
  OrvanFree(records);
}

}  // namespace
}  // namespace sampling_test
