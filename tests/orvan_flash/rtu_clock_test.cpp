// The RTU's clock: the 7 words at register 0x5600 in local time (a fixed zone), day of week 1
// Monday to 7 Sunday, the device types, and re-identification.
#include "flash/rtu_clock.h"

#include "flash_fixture.h"
#include "platform/clock.h"

namespace flash_test {
namespace {

// The words are seconds, minutes, hours, day, month, years since 1900 and day of week. Monday
// 2024-03-11 at 09:15:30 local time is {30, 15, 9, 11, 3, 124, 1}.
struct ClockCase {
  const char* name;
  std::int64_t time;
  std::array<std::uint16_t, 7> words;
};

// The time zone is shared by the whole process, so it is set for each test and put back to UTC in
// TearDown; otherwise later tests would get shifted hours.
class RtuClockTest : public FlashTest, public ::testing::WithParamInterface<ClockCase> {
 protected:
  void SetUp() override {
    FlashTest::SetUp();
    plat::setTimeZone("CET-1");  // UTC+1 all year: the same on every C run time
  }
  void TearDown() override {
    plat::setTimeZone("UTC0");
    FlashTest::TearDown();
  }
  // Gives the clock settings the simulator took over. A frame that looks right but was refused
  // would be missing here.
  std::vector<std::array<std::uint16_t, 7>> ClockSets() {
    std::vector<std::array<std::uint16_t, 7>> sets;
    model_.withStation(1,
                       [&](rtusim::Station& st) { sets = st.state<rtusim::RtuClockState>().sets; });
    return sets;
  }
};

TEST_P(RtuClockTest, WordsOfNow) {
  const ClockCase c = GetParam();
  clock_.setTime(c.time);
  // A time of 0 stands for the present, which is the value just put into clock_.
  ASSERT_EQ(orvan::SetRtuClock(handle_, 0, 1, 0, 0), orvan::ClockResult::kSet)
      << std::hex << LastError();
  // Station, function, first register 0x5600, 7 registers and 0x0E data bytes, followed by each
  // word with its high byte first.
  Bytes frame{1, 0x10, 0x56, 0x00, 0x00, 0x07, 0x0E};
  for (std::uint16_t w : c.words) {
    frame.push_back(static_cast<std::uint8_t>(w >> 8));
    frame.push_back(static_cast<std::uint8_t>(w & 0xFF));
  }
  EXPECT_EQ(TakeRequests(), std::vector<Bytes>{frame});
  EXPECT_EQ(ClockSets(), (std::vector<std::array<std::uint16_t, 7>>{c.words}));
}

// 1710113400 is 23:30 UTC on 10 March; one hour on it is 00:30 on the 11th, so the hour, the day
// and the day of week all change. The June case must also give 13 for 12:00 UTC, which shows that
// no summer time is added.
INSTANTIATE_TEST_SUITE_P(
    Days, RtuClockTest,
    ::testing::Values(
        ClockCase{"Sunday", 1710072000, {0, 0, 13, 10, 3, 124, 7}},   // 2024-03-10 12:00 UTC
        ClockCase{"Monday", 1710144930, {30, 15, 9, 11, 3, 124, 1}},  // 2024-03-11 08:15:30 UTC
        // Still Sunday in UTC, already Monday in local time.
        ClockCase{"MondayLocally", 1710113400, {0, 30, 0, 11, 3, 124, 1}},
        ClockCase{"JuneSunday", 1719748800, {0, 0, 13, 30, 6, 124, 7}}),  // 2024-06-30 12:00
    [](const ::testing::TestParamInfo<ClockCase>& info) { return info.param.name; });

TEST_F(FlashTest, ClockOfAGivenTime) {
  plat::setTimeZone("UTC0");
  // 946684800 is midnight UTC on 2000-01-01, and 86399 seconds more reach the last second of that
  // day. A time other than 0 is used as given, without asking clock_.
  ASSERT_EQ(orvan::SetRtuClock(handle_, 2, 1, 946684800 + 86399, 0), orvan::ClockResult::kSet);
  const std::vector<Bytes> requests = TakeRequests();
  ASSERT_EQ(requests.size(), 1u);
  // 2000-01-01 23:59:59, a Saturday; device type 2 counts as 0.
  EXPECT_EQ(Bytes(requests[0].begin() + 7, requests[0].end()),
            (Bytes{0, 59, 0, 59, 0, 23, 0, 1, 0, 1, 0, 100, 0, 6}));
}

// kNoClockToSet goes with error 0: such a type is skipped, not failed, and a caller may go on.
// kFailed sets the last error.
struct DeviceTypeCase {
  std::int32_t deviceType;
  orvan::ClockResult result;
  std::uint32_t error;
};

class ClockDeviceTypeTest : public FlashTest,
                            public ::testing::WithParamInterface<DeviceTypeCase> {};

TEST_P(ClockDeviceTypeTest, OnlyDeviceTypesWithClockRegistersAreWritten) {
  const DeviceTypeCase c = GetParam();
  // Needed because two of the outcomes expect an error of 0, which an older failure would spoil.
  ClearLastError();
  EXPECT_EQ(orvan::SetRtuClock(handle_, c.deviceType, 1, 0, 0), c.result);
  EXPECT_EQ(LastError(), c.error);
  EXPECT_EQ(TakeRequests().size(), c.result == orvan::ClockResult::kSet ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(DeviceTypes, ClockDeviceTypeTest,
                         ::testing::Values(DeviceTypeCase{0, orvan::ClockResult::kSet, 0},
                                           DeviceTypeCase{1, orvan::ClockResult::kSet, 0},
                                           DeviceTypeCase{0x0101, orvan::ClockResult::kNoClockToSet,
                                                          0},
                                           DeviceTypeCase{0x0100, orvan::ClockResult::kFailed,
                                                          ORVAN_E_INVALID_DEVICE_TYPE},
                                           DeviceTypeCase{0x0200, orvan::ClockResult::kFailed,
                                                          ORVAN_E_INVALID_DEVICE_TYPE}));

TEST_F(FlashTest, ClockOfStationZeroReidentifiesTheRtu) {
  Configure("[logon 7]\ndevice_type = 1\n");
  LogonInfo info;
  ASSERT_EQ(OrvanLogon(handle_, 7, "", 0, ORVAN_LOGON_MODE_REMEMBER, &info, 0), 1);
  TakeRequests();
  // The log-on above addressed station 7 by its number. From here on the simulator answers other
  // station numbers too, so the request to station 0 gets a reply.
  model_.setAnswerAnyStation(true);
  ASSERT_EQ(orvan::SetRtuClock(handle_, 0, 0, 0, 0), orvan::ClockResult::kSet)
      << std::hex << LastError();
  const std::vector<Bytes> requests = TakeRequests();
  // The device type passed is already a valid 0, yet a log-on still precedes the clock write:
  // station 0 is enough to make the library look for the RTU.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0][1], 0x1F);  // the log-on that finds the station
  EXPECT_EQ(requests[1][0], 1);     // station 0 is answered by the first station (1)
  EXPECT_EQ(requests[1][1], 0x10);
}

}  // namespace
}  // namespace flash_test
