// The history the test RTU holds and the records a download of it must give.
#include "expected_history.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace zelkmb_test {
namespace {

constexpr std::uint32_t kT0 = 1709280000;        // 2024-03-01 08:00:00 UTC
constexpr std::int64_t kZoneOffset = -5 * 3600;  // EST5, no daylight saving

}  // namespace

// Both chronologies and two sampling tables of a device-type-0 RTU, with times that never meet.
const char kHistoryConfig[] = R"(
[logon 1]
os_version = 5300
[memory 1]
bank 0 0x01D0 = 02
[chronology 1]
table = digital
bottom = 0x1000
top = 0x1400
records = count=5 start=1709280000 period=60 address=0x100 address_step=1 value=1 value_step=1
[chronology 1]
table = analog
bottom = 0x2000
top = 0x2400
records = count=4 start=1709280030 period=100 address=0x12 value=-5 value_step=1000
[sampling 1]
table = 0
bank = 1
bottom = 0x1000
top = 0x1080
address = 0x210
type = 1
period = 60
values = 10 20 30 40
last_sample_time = 1709280345
[sampling 1]
table = 1
bank = 1
bottom = 0x1080
top = 0x1100
address = 0x211
type = 1
period = 300
values = 7 65535
last_sample_time = 1709280650
)";

namespace {

struct Expected {
  std::uint32_t time;
  std::uint16_t address;  // as printed: bit 15 set for analog and sampled values
  std::int32_t value;
  int table;
};

// The records of kHistoryConfig, worked out from its entries.
std::vector<Expected> ConfiguredRecords() {
  std::vector<Expected> out;
  for (std::uint32_t k = 0; k < 5; ++k) {  // digital: the state is the value's lowest bit
    out.push_back({kT0 + 60 * k, static_cast<std::uint16_t>(0x100 + k),
                   static_cast<std::int32_t>((1 + k) & 1), 1});
  }
  for (std::int32_t k = 0; k < 4; ++k) {  // analog, device type 0: 16 bits, zero-extended
    out.push_back(
        {kT0 + 30 + 100 * static_cast<std::uint32_t>(k), 0x8012, (-5 + 1000 * k) & 0xFFFF, 2});
  }
  const std::int32_t first[] = {10, 20, 30, 40};
  for (std::uint32_t i = 0; i < 4; ++i)
    out.push_back({kT0 + 345 - 60 * (3 - i), 0x8210, first[i], 3});
  const std::int32_t second[] = {7, 65535};
  for (std::uint32_t i = 0; i < 2; ++i)
    out.push_back({kT0 + 650 - 300 * (1 - i), 0x8211, second[i], 4});
  return out;
}

}  // namespace

const char kHistoryTimeZone[] = "EST5";

// "Fri Mar  1 03:00:00 2024": the local (EST5) time, built from the UTC breakdown.
std::string LocalTimeText(std::uint32_t time) {
  const std::time_t shifted =
      static_cast<std::time_t>(static_cast<std::int64_t>(time) + kZoneOffset);
  const std::tm fields = *std::gmtime(&shifted);
  char weekdayMonth[16], clock[32], day[8];
  std::strftime(weekdayMonth, sizeof weekdayMonth, "%a %b", &fields);
  std::snprintf(day, sizeof day, "%3d", fields.tm_mday);
  std::strftime(clock, sizeof clock, " %H:%M:%S %Y", &fields);
  return std::string(weekdayMonth) + day + clock;
}

// The file a history upload from `firstTable` must give.
std::string ExpectedHistoryFile(int firstTable) {
  std::vector<Expected> records = ConfiguredRecords();
  records.erase(std::remove_if(records.begin(), records.end(),
                               [&](const Expected& e) { return e.table < firstTable; }),
                records.end());
  std::sort(records.begin(), records.end(),
            [](const Expected& a, const Expected& b) { return a.time < b.time; });
  std::string text;
  for (std::size_t i = 0; i < records.size(); ++i) {
    char line[128];
    std::snprintf(line, sizeof line, "%4d \xA6 %s \xA6 %06X \xA6 %d\r\n", static_cast<int>(i),
                  LocalTimeText(records[i].time).c_str(), records[i].address, records[i].value);
    text += line;
  }
  return text;
}

}  // namespace zelkmb_test
