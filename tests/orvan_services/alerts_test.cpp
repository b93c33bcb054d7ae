// The alert stack: one slot in both answer layouts, the text columns and the date, and ranges of
// codes over the circular window of stored alerts, with or without each record's layout.
#include <cstring>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "rtu_sim/alert_stack.h"
#include "services_fixture.h"

namespace services_test {
namespace {

// Station 1's counters and alerts are set through the simulator's configuration.
class AlertsTest : public ServicesTest {
 protected:
  void SetUp() override {
    plat::setTimeZone("UTC0");
    ServicesTest::SetUp();
  }
  void TearDown() override {
    ServicesTest::TearDown();
    plat::setTimeZone("UTC0");
  }
  // The codes of the alert requests among the requests sent (and a check of their bytes).
  std::vector<int> AlertCodesRequested() {
    std::vector<int> codes;
    for (const Bytes& r : TakeRequests()) {
      if (r.size() == 3 && r[0] == 1 && r[1] == 0x21) codes.push_back(r[2]);
    }
    return codes;
  }
  AlertRecord Fresh() {
    AlertRecord r;
    std::memset(&r, 0x5A, sizeof r);
    return r;
  }
};

const char kText[] = "PUMP1   ..01/02/24 10:11:12 Overpressure in the second stage";

TEST_F(AlertsTest, OlderLayoutGivesTheEchoedCodeAndTheLowNibble) {
  Configure(std::string("[alerts]\nslot 5 = format=0 status=0xC0 attribute=3 code=9 text=\"") +
            kText + "\"\n");
  AlertRecord r = Fresh();
  ASSERT_EQ(OrvanReadAlertByAbsoluteCode(handle_, 0, 1, 5, &r, 0), 1) << std::hex << LastError();
  EXPECT_EQ(TakeRequests(), (std::vector<Bytes>{{1, 0x21, 5}}));
  EXPECT_EQ(r.code, 9);
  EXPECT_EQ(r.attribute, 3);
  EXPECT_EQ(r.statusBit7, 1);
  EXPECT_EQ(r.statusBit6, 1);
  // 58 characters of the text, 30 of the message.
  EXPECT_EQ(std::string(r.text), std::string(kText).substr(0, 58));
  EXPECT_EQ(std::string(r.message), std::string(kText).substr(28, 30));
  EXPECT_EQ(r.time, 1706782272u);  // 2024-02-01 10:11:12 in a zone at UTC
  // The text's last byte and the message's are terminators, the rest of the fields zero.
  EXPECT_EQ(r.text[58], '\0');
  EXPECT_EQ(r.text[79], '\0');
  EXPECT_EQ(r.message[30], '\0');
  EXPECT_EQ(r.message[31], '\0');
}

TEST_F(AlertsTest, MarkerLayoutGivesTheRequestedCodeAndTheFullAttribute) {
  Configure(
      "[alerts]\nslot 7 = format=1 status=0x40 attribute=0xA5 text=\"VALVE2  ..31/12/99 "
      "23:59:59 Closed\"\n");
  AlertRecord r = Fresh();
  // Only the low byte of the code is sent.
  ASSERT_EQ(OrvanReadAlertByAbsoluteCode(handle_, -1, 1, 0x107, &r, 0), 1)
      << std::hex << LastError();
  EXPECT_EQ(TakeRequests(), (std::vector<Bytes>{{1, 0x21, 7}}));
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(r.attribute, 0xA5);
  EXPECT_EQ(r.statusBit7, 0);
  EXPECT_EQ(r.statusBit6, 1);
  EXPECT_STREQ(r.text, "VALVE2  ..31/12/99 23:59:59 Closed");
  EXPECT_STREQ(r.message, "Closed");
  EXPECT_EQ(r.time, 946684799u);
}

TEST_F(AlertsTest, NamePaddingShortTextsAndMissingTerminators) {
  Configure(
      "[alerts]\n"
      "slot 1 = format=1 text=\"AB\\0\\0\\0\\0\\0\\0..01/02/24 10:11:12 Low\"\n"
      "slot 2 = format=1 text=\"SHORT\"\n"
      "slot 3 = format=1 text=\"A\\0B\\0\\0\\0\\0\\0rest\"\n"
      "slot 4 = format=0\n");
  AlertRecord r = Fresh();
  ASSERT_EQ(OrvanReadAlertByAbsoluteCode(handle_, 0, 1, 1, &r, 0), 1);
  EXPECT_STREQ(r.text, "AB      ..01/02/24 10:11:12 Low");
  EXPECT_EQ(r.time, 1706782272u);
  r = Fresh();
  ASSERT_EQ(OrvanReadAlertByAbsoluteCode(handle_, 0, 1, 2, &r, 0), 1);
  EXPECT_STREQ(r.text, "SHORT");  // NUL padding only inside the name's 8 characters
  EXPECT_STREQ(r.message, "");
  r = Fresh();
  ASSERT_EQ(OrvanReadAlertByAbsoluteCode(handle_, 0, 1, 3, &r, 0), 1);
  EXPECT_STREQ(r.text, "A");  // only the trailing NULs of the name become spaces
  r = Fresh();
  ASSERT_EQ(OrvanReadAlertByAbsoluteCode(handle_, 0, 1, 4, &r, 0), 1);
  EXPECT_STREQ(r.text, "");
  EXPECT_EQ(r.code, 4);
}

struct DateCase {
  const char* date;
  std::uint32_t time;
};

// Two-digit years 90..99 are of the 1900s, 00..89 of the 2000s: every date an RTU can report
// has a time, also past 2038.
TEST_F(AlertsTest, EveryTwoDigitYearGivesATime) {
  const DateCase cases[] = {
      {"01/01/90 00:00:00", 631152000u},  {"31/12/99 23:59:59", 946684799u},
      {"01/01/00 00:00:00", 946684800u},  {"15/06/37 12:00:00", 2128680000u},
      {"19/01/38 03:14:08", 2147483648u}, {"04/07/69 08:30:00", 3140152200u},
      {"31/12/89 23:59:59", 3786911999u},
  };
  std::string config = "[alerts]\n";
  for (int i = 0; i < 7; ++i) {
    config += "slot " + std::to_string(i) + " = format=1 text=\"NAME    ..";
    config += cases[i].date;
    config += " x\"\n";
  }
  Configure(config);
  for (int i = 0; i < 7; ++i) {
    AlertRecord r = Fresh();
    ASSERT_EQ(OrvanReadAlertByAbsoluteCode(handle_, 0, 1, static_cast<std::uint32_t>(i), &r, 0), 1);
    EXPECT_EQ(r.time, cases[i].time) << cases[i].date;
  }
}

// Fields that do not parse come from the local time of the first alert read in the process (the
// virtual clock's 2000-01-01 00:00:00 at UTC for every test here but the daylight-saving one,
// which runs later and whose dates parse whole).
TEST_F(AlertsTest, MissingDateFieldsComeFromTheFirstReadsLocalTime) {
  Configure("[alerts]\nslot 0 = format=1 text=\"NAME    ..15/06\"\n");
  AlertRecord r = Fresh();
  ASSERT_EQ(OrvanReadAlertByAbsoluteCode(handle_, 0, 1, 0, &r, 0), 1);
  EXPECT_EQ(r.time, 961027200u);  // 2000-06-15 00:00:00
}

// The date is local time with the daylight saving the system gives that date: read back as local
// time, the alert's time shows the text's clock time in summer and in winter alike.
TEST_F(AlertsTest, DaylightSavingOfTheDateItself) {
  plat::setTimeZone("EST5EDT");
  Configure(
      "[alerts]\n"
      "slot 0 = format=1 text=\"NAME    ..01/07/24 12:00:00 summer\"\n"
      "slot 1 = format=1 text=\"NAME    ..01/01/24 12:00:00 winter\"\n");
  for (std::uint32_t slot : {0u, 1u}) {
    AlertRecord r = Fresh();
    ASSERT_EQ(OrvanReadAlertByAbsoluteCode(handle_, 0, 1, slot, &r, 0), 1);
    std::tm local = {};
    ASSERT_TRUE(plat::localTime(r.time, &local));
    EXPECT_EQ(local.tm_hour, 12) << slot;
    EXPECT_EQ(local.tm_mday, 1) << slot;
    EXPECT_EQ(local.tm_mon, slot == 0 ? 6 : 0) << slot;
#if !defined(_WIN32)
    // The C run time under wine takes the zone's offset from TZ but not its daylight saving.
    EXPECT_EQ(r.time, slot == 0 ? 1719849600u : 1704128400u);  // 16:00 and 17:00 UTC
#endif
  }
}

struct FailureCase {
  const char* name;
  const char* slot;  // configuration of slot 9
  std::uint32_t error;
};

TEST_F(AlertsTest, SingleReadFailures) {
  const FailureCase cases[] = {
      {"empty slot", "empty", ORVAN_E_ILLEGAL_DATA_VALUE},
      {"format 2", "format=2 text=\"x\"", ORVAN_E_UNKNOWN_ANSWER_VERSION},
      {"marker with format 0x80", "data=\"00 00 FF 80 00 00 00\"", ORVAN_E_UNKNOWN_ANSWER_VERSION},
      {"two data bytes", "data=\"01 02\"", ORVAN_E_COMM},
      {"marker layout cut short", "data=\"00 00 FF 01 00 00\"", ORVAN_E_COMM},
  };
  for (const FailureCase& c : cases) {
    Configure(std::string("[alerts]\nslot 9 = ") + c.slot + "\n");
    AlertRecord r = Fresh();
    ClearLastError();
    EXPECT_EQ(OrvanReadAlertByAbsoluteCode(handle_, 0, 1, 9, &r, 0), 0) << c.name;
    EXPECT_EQ(LastError(), c.error) << c.name;
    EXPECT_EQ(r.code, 0x5A5A5A5A) << c.name;  // the record is left as it was
  }
  // Four data bytes with 0xFF in the third: too short for a marker, the older layout.
  Configure("[alerts]\nslot 9 = data=\"80 00 FF 21\"\n");
  AlertRecord r = Fresh();
  ASSERT_EQ(OrvanReadAlertByAbsoluteCode(handle_, 0, 1, 9, &r, 0), 1);
  EXPECT_EQ(r.code, 0x21);
  EXPECT_EQ(r.statusBit7, 1);
}

TEST_F(AlertsTest, DeviceTypeAndRecordChecksSendNothing) {
  AlertRecord r = Fresh();
  EXPECT_EQ(OrvanReadAlertByAbsoluteCode(handle_, 0x101, 1, 0, &r, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_INVALID_DEVICE_TYPE);
  EXPECT_EQ(OrvanReadAlertByAbsoluteCode(handle_, 512, 1, 0, &r, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_INVALID_DEVICE_TYPE);
  EXPECT_EQ(OrvanReadAlertByAbsoluteCode(handle_, 0, 1, 0, nullptr, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_INVALID_ARGUMENT);
  EXPECT_TRUE(TakeRequests().empty());
  // Any device type whose bits 8 to 15 are zero is accepted.
  Configure("[alerts]\nslot 0 = format=1 text=\"x\"\n");
  EXPECT_EQ(OrvanReadAlertByAbsoluteCode(handle_, 0x10002, 1, 0, &r, 0), 1);
}

// --- Ranges ---

struct RangeCase {
  const char* name;
  const char* stack;  // [alerts] entries
  std::int32_t first, last;
  std::vector<int> requested;
  std::int32_t arraySize;  // records the range spans (not checked when 0)
};

std::string PushAlerts(int count, int firstCode) {
  std::string s = "newest = " + std::to_string(firstCode) + "\n";
  for (int i = 0; i < count; ++i) s += "alert = format=1 text=\"ALERT   x\"\n";
  return s;
}

TEST_F(AlertsTest, RangesOverTheCircularWindow) {
  const std::string fiveEndingAt2 = PushAlerts(5, 254);  // codes 254, 255, 0, 1, 2
  const std::string twentyEndingAt30 = PushAlerts(20, 11);
  const std::string twoEndingAt2 = PushAlerts(2, 1);
  const std::string fourEndingAt1 = PushAlerts(4, 254);
  const std::string tenEndingAt3 = PushAlerts(10, 250);
  const RangeCase cases[] = {
      {"defaults: every stored alert, oldest first",
       fiveEndingAt2.c_str(),
       -1000,
       -1000,
       {254, 255, 0, 1, 2},
       5},
      {"the three newest", fiveEndingAt2.c_str(), -3, -1000, {0, 1, 2}, 3},
      {"the five newest, through 0", fiveEndingAt2.c_str(), -5, -1000, {254, 255, 0, 1, 2}, 5},
      {"six newest of ten, through 0", tenEndingAt3.c_str(), -6, -1000, {254, 255, 0, 1, 2, 3}, 6},
      {"four from 253, through 0", tenEndingAt3.c_str(), 253, -4, {253, 254, 255, 0}, 4},
      {"four from the oldest, through 0", fiveEndingAt2.c_str(), -1000, -4, {254, 255, 0, 1}, 4},
      {"four from 10", twentyEndingAt30.c_str(), 10, -4, {11, 12, 13}, 4},
      {"relative first clamped to the stored", twoEndingAt2.c_str(), -3, -1000, {1, 2}, 2},
      {"from the oldest to an absolute last", twentyEndingAt30.c_str(), -1000, 13, {11, 12, 13}, 3},
      {"through 255 to 0, only the window requested",
       fourEndingAt1.c_str(),
       250,
       5,
       {254, 255, 0, 1},
       12},
      {"relative last from the oldest", fiveEndingAt2.c_str(), -1000, -2, {254, 255}, 2},
      {"first below last: no wrap, the window only", fiveEndingAt2.c_str(), 2, 254, {2, 254}, 253},
  };
  for (const RangeCase& c : cases) {
    model_.withStation(1, [](rtusim::Station& st) { st.states.clear(); });
    Configure(std::string("[alerts]\nstored = 0\n") + c.stack);
    TakeRequests();
    AlertRecord* records = nullptr;
    std::int32_t count = -1;
    ASSERT_EQ(OrvanReadMultipleAlerts(handle_, 0, 1, c.first, c.last, &records, &count, 0), 1)
        << c.name << " " << std::hex << LastError();
    ASSERT_NE(records, nullptr) << c.name;
    EXPECT_EQ(AlertCodesRequested(), c.requested) << c.name;
    ASSERT_EQ(count, static_cast<std::int32_t>(c.requested.size())) << c.name;
    for (int i = 0; i < count; ++i) EXPECT_EQ(records[i].code, c.requested[i]) << c.name;
    OrvanFree(records);
  }
}

TEST_F(AlertsTest, EmptyStackReadsTheCountersOnly) {
  AlertRecord* records = nullptr;
  std::int32_t count = -1;
  ASSERT_EQ(OrvanReadMultipleAlerts(handle_, 0, 1, -1000, -1000, &records, &count, 0), 1);
  EXPECT_NE(records, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(TakeRequests(), (std::vector<Bytes>{{1, 0x04, 0x56, 0x10, 0x00, 0x02}}));
  EXPECT_EQ(OrvanFree(records), 1);
  // With the formats: two releasable blocks of zero elements.
  std::int32_t* formats = nullptr;
  count = -1;
  ASSERT_EQ(
      OrvanReadMultipleAlertsWithFormat(handle_, 0, 1, -1000, -1000, &records, &formats, &count, 0),
      1);
  EXPECT_NE(records, nullptr);
  EXPECT_NE(formats, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(TakeRequests().size(), 1u);
  EXPECT_EQ(OrvanFree(records), 1);
  EXPECT_EQ(OrvanFree(formats), 1);
}

// Each record's answer layout, index for index with the records, which are those that the range
// read without formats gives: an empty slot takes neither a record nor a format.
TEST_F(AlertsTest, FormatsOfARangeIndexForIndex) {
  Configure(
      "[alerts]\nnewest = 254\n"
      "alert = format=0 status=0x81 text=\"PUMP1   ..01/02/24 10:11:12 Started\"\n"
      "alert = format=1 status=0x40 attribute=0xA5 text=\"PUMP1   ..01/02/24 10:11:13 Stopped\"\n"
      "alert = format=1 text=\"LOST\"\n"
      "alert = format=1 attribute=0x0F text=\"VALVE2  ..02/02/24 08:00:00 Opened\"\n"
      "alert = format=0 status=0x4C text=\"VALVE2  ..02/02/24 08:00:01 Closed\"\n"
      "slot 0 = empty\n");
  AlertRecord* records = nullptr;
  std::int32_t* formats = nullptr;
  std::int32_t count = 0;
  ASSERT_EQ(
      OrvanReadMultipleAlertsWithFormat(handle_, 0, 1, -1000, -1000, &records, &formats, &count, 0),
      1)
      << std::hex << LastError();
  EXPECT_EQ(AlertCodesRequested(), (std::vector<int>{254, 255, 0, 1, 2}));
  ASSERT_EQ(count, 4);
  const std::vector<int> codes{records[0].code, records[1].code, records[2].code, records[3].code};
  EXPECT_EQ(codes, (std::vector<int>{254, 255, 1, 2}));
  EXPECT_EQ(std::vector<std::int32_t>(formats, formats + count),
            (std::vector<std::int32_t>{0, 1, 1, 0}));
  // Both layouts' attributes: the low nibble of the status byte (0), the whole byte (1).
  EXPECT_EQ(records[0].attribute, 1);
  EXPECT_EQ(records[1].attribute, 0xA5);
  EXPECT_EQ(records[3].attribute, 0x0C);

  AlertRecord* plain = nullptr;
  std::int32_t plainCount = 0;
  ASSERT_EQ(OrvanReadMultipleAlerts(handle_, 0, 1, -1000, -1000, &plain, &plainCount, 0), 1);
  ASSERT_EQ(plainCount, count);
  EXPECT_EQ(std::memcmp(plain, records, sizeof(AlertRecord) * static_cast<std::size_t>(count)), 0);
  OrvanFree(plain);
  OrvanFree(records);
  OrvanFree(formats);
}

TEST_F(AlertsTest, FullStackAndSkippedEmptySlots) {
  Configure("[alerts]\n" + PushAlerts(300, 0) + "slot 100 = empty\n");
  AlertRecord* records = nullptr;
  std::int32_t count = 0;
  ASSERT_EQ(OrvanReadMultipleAlerts(handle_, 0, 1, -1000, -1000, &records, &count, 0), 1);
  // 300 pushed from slot 0: 256 stored, the newest at 43, the oldest at 44.
  const std::vector<int> codes = AlertCodesRequested();
  ASSERT_EQ(codes.size(), 256u);
  EXPECT_EQ(codes.front(), 44);
  EXPECT_EQ(codes.back(), 43);
  ASSERT_EQ(count, 255);
  EXPECT_EQ(records[0].code, 44);
  EXPECT_EQ(records[254].code, 43);
  // The slot left empty takes no record: the array's last record stays zero.
  AlertRecord zero;
  std::memset(&zero, 0, sizeof zero);
  EXPECT_EQ(std::memcmp(&records[255], &zero, sizeof zero), 0);
  OrvanFree(records);
}

TEST_F(AlertsTest, RangeFailures) {
  struct Case {
    const char* name;
    std::int32_t deviceType, first, last;
    std::uint32_t error;
    bool sends;
  };
  Configure("[alerts]\n" + PushAlerts(3, 0) + "slot 1 = format=3 text=\"x\"\n");
  const Case cases[] = {
      {"first above 255", 0, 256, -1000, ORVAN_E_INVALID_ARGUMENT, false},
      {"last above 255", 0, -1000, 300, ORVAN_E_INVALID_ARGUMENT, false},
      {"both relative", 0, -3, -2, ORVAN_E_INVALID_ARGUMENT, false},
      {"device type of another family", 0x101, -1000, -1000, ORVAN_E_INVALID_DEVICE_TYPE, false},
      {"unknown layout in the range", 0, -1000, -1000, ORVAN_E_UNKNOWN_ANSWER_VERSION, true},
  };
  // Each case through both range exports: the one with formats fails alike and leaves both
  // arrays null.
  for (const Case& c : cases) {
    for (const bool withFormats : {false, true}) {
      const std::string name = std::string(c.name) + (withFormats ? ", with formats" : "");
      AlertRecord* records = reinterpret_cast<AlertRecord*>(this);
      std::int32_t* formats = reinterpret_cast<std::int32_t*>(this);
      std::int32_t count = 77;
      ClearLastError();
      const OrvanBool ok =
          withFormats ? OrvanReadMultipleAlertsWithFormat(handle_, c.deviceType, 1, c.first, c.last,
                                                          &records, &formats, &count, 0)
                      : OrvanReadMultipleAlerts(handle_, c.deviceType, 1, c.first, c.last, &records,
                                                &count, 0);
      EXPECT_EQ(ok, 0) << name;
      EXPECT_EQ(LastError(), c.error) << name;
      EXPECT_EQ(records, nullptr) << name;
      if (withFormats) {
        EXPECT_EQ(formats, nullptr) << name;
      }
      EXPECT_EQ(count, 0) << name;
      EXPECT_EQ(!TakeRequests().empty(), c.sends) << name;
    }
  }
  EXPECT_EQ(OrvanReadMultipleAlerts(handle_, 0, 1, -1000, -1000, nullptr, nullptr, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_INVALID_ARGUMENT);
  // The formats output is required.
  AlertRecord* records = nullptr;
  std::int32_t count = 0;
  ClearLastError();
  EXPECT_EQ(
      OrvanReadMultipleAlertsWithFormat(handle_, 0, 1, -1000, -1000, &records, nullptr, &count, 0),
      0);
  EXPECT_EQ(LastError(), ORVAN_E_INVALID_ARGUMENT);
  EXPECT_TRUE(TakeRequests().empty());
}

// Counters an RTU cannot have: more than 256 stored, a newest code beyond 255.
TEST_F(AlertsTest, ImpossibleCountersAreRefused) {
  for (const char* counters : {"stored = 257\nnewest = 3\n", "stored = 2\nnewest = 256\n"}) {
    Configure(std::string("[alerts]\n") + counters);
    AlertRecord* records = nullptr;
    std::int32_t count = 0;
    EXPECT_EQ(OrvanReadMultipleAlerts(handle_, 0, 1, -1000, -1000, &records, &count, 0), 0);
    EXPECT_EQ(LastError(), ORVAN_E_MEMORY_CORRUPTED);
    EXPECT_EQ(records, nullptr);
    EXPECT_EQ(TakeRequests().size(), 1u);  // the counters only
  }
}

TEST_F(AlertsTest, CounterReadFailureIsTheReadsError) {
  Inject("exception:4");
  AlertRecord* records = nullptr;
  std::int32_t count = 0;
  EXPECT_EQ(OrvanReadMultipleAlerts(handle_, 0, 1, -1000, -1000, &records, &count, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_SLAVE_DEVICE_FAILURE);
  // A device type that has no variable types fails at the counter read.
  EXPECT_EQ(OrvanReadMultipleAlerts(handle_, 256 * 256, 1, -1000, -1000, &records, &count, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_INVALID_ARGUMENT);
}

TEST_F(AlertsTest, ExchangeFailureInsideTheRangeFailsTheCall) {
  Configure("[alerts]\n" + PushAlerts(3, 0));
  TakeRequests();
  // The counters answer, the first alert request gets exception 4.
  model_.injectFault(rtusim::Fault{}, 1);
  Inject("exception:4");
  AlertRecord* records = nullptr;
  std::int32_t count = 0;
  EXPECT_EQ(OrvanReadMultipleAlerts(handle_, 0, 1, -1000, -1000, &records, &count, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_SLAVE_DEVICE_FAILURE);
  EXPECT_EQ(records, nullptr);
  EXPECT_EQ(TakeRequests().size(), 2u);
}

class AlertsOnLines : public ServicesTestOn {
 protected:
  void SetUp() override {
    plat::setTimeZone("UTC0");
    ServicesTestOn::SetUp();
  }
};

TEST_P(AlertsOnLines, TransferBridgeCall) {
  Configure(
      "[alerts]\n"
      "newest = 0\n"
      "alert = format=0 status=0x81 text=\"PUMP1   ..01/02/24 10:11:12 Started\"\n"
      "alert = format=1 status=0x40 attribute=0x12 text=\"PUMP1   ..01/02/24 10:11:13 Stopped\"\n");
  AlertRecord* records = nullptr;
  std::int32_t count = 0;
  ASSERT_EQ(OrvanReadMultipleAlerts(handle_, 0, 1, -1000, -1000, &records, &count, 0), 1)
      << std::hex << LastError();
  ASSERT_EQ(count, 2);
  EXPECT_EQ(records[0].code, 0);
  EXPECT_EQ(records[0].attribute, 1);
  EXPECT_EQ(records[0].statusBit7, 1);
  EXPECT_STREQ(records[0].message, "Started");
  EXPECT_EQ(records[1].code, 1);
  EXPECT_EQ(records[1].attribute, 0x12);
  EXPECT_EQ(records[1].time, 1706782273u);
  OrvanFree(records);
  EXPECT_EQ(
      TakeRequests(),
      (std::vector<Bytes>{{1, 0x04, 0x56, 0x10, 0x00, 0x02}, {1, 0x21, 0x00}, {1, 0x21, 0x01}}));
}

INSTANTIATE_TEST_SUITE_P(Lines, AlertsOnLines,
                         ::testing::Values(Kind::kSerial, Kind::kPty, Kind::kTcp), KindName);

}  // namespace
}  // namespace services_test
