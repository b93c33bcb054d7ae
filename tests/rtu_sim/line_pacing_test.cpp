// The pace of a paced line: character times, the write schedule of a burst, and the pacer's
// writes on a virtual clock (no wall-clock waits).
#include "rtu_sim/line_pacing.h"

#include <gtest/gtest.h>

#include <vector>

namespace rtusim {
namespace {

TEST(LinePacing, CharacterTimeCountsStartDataParityAndStopBits) {
  struct Case {
    int dataBits, parity, stopBits;
    unsigned bits;
    std::uint32_t baud;
    std::uint64_t ns;
  };
  for (const Case& c : {Case{8, 2, 1, 11, 9600, 1145833}, Case{8, 0, 1, 10, 9600, 1041667},
                        Case{8, 2, 1, 11, 19200, 572917}, Case{8, 1, 2, 12, 115200, 104167},
                        Case{7, 2, 1, 10, 115200, 86806}, Case{8, 0, 2, 11, 0, 0}}) {
    EXPECT_EQ(bitsPerCharacter(c.dataBits, c.parity, c.stopBits), c.bits)
        << c.dataBits << "/" << c.parity << "/" << c.stopBits;
    EXPECT_EQ(characterTimeNs(c.baud, c.bits), c.ns) << c.baud << " baud, " << c.bits << " bits";
  }
}

TEST(LinePacing, ScheduleWritesEachGroupWhenItsLastByteHasLeft) {
  struct Case {
    std::size_t size;
    std::uint64_t charNs, groupNs;
    std::vector<PacedGroup> groups;
  };
  const std::vector<Case> cases = {
      // A character longer than a group: one byte at a time, byte i at start + (i + 1) chars.
      {3, 1000, 500, {{0, 1, 1000}, {1, 1, 2000}, {2, 1, 3000}}},
      // Short characters: groups of ceil(groupNs / charNs) bytes, the last one shorter.
      {7, 100, 250, {{0, 3, 300}, {3, 3, 600}, {6, 1, 700}}},
      {4, 100, 400, {{0, 4, 400}}},
      {0, 100, 400, {}},
      // No pace: everything at once at the start.
      {5, 0, 500, {{0, 5, 0}}},
  };
  for (const Case& c : cases) {
    const std::vector<PacedGroup> got = paceSchedule(10000, c.size, c.charNs, c.groupNs);
    ASSERT_EQ(got.size(), c.groups.size()) << c.size << " bytes at " << c.charNs;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, c.groups[i].first) << i;
      EXPECT_EQ(got[i].count, c.groups[i].count) << i;
      EXPECT_EQ(got[i].atNs, 10000 + c.groups[i].atNs) << i;
    }
  }
}

// A clock that moves only when the pacer sleeps.
class StepClock : public PaceClock {
 public:
  std::uint64_t nowNs() override { return now; }
  void sleepUntilNs(std::uint64_t ns) override {
    if (ns > now) now = ns;
  }
  std::uint64_t now = 5000000;
};

struct Written {
  std::uint64_t at;
  std::vector<std::uint8_t> bytes;
};

TEST(LinePacing, PacerWritesAtUartTimesAndQueuesBehindABusyLine) {
  StepClock clock;
  LinePacer pacer(clock, 1000000);
  pacer.setCharacterTimeNs(572917);  // 19200 baud, 8E1: groups of 2 bytes span 1 ms at least
  std::vector<Written> writes;
  auto write = [&](const std::uint8_t* b, std::size_t n) {
    writes.push_back({clock.now, std::vector<std::uint8_t>(b, b + n)});
  };
  const std::uint8_t answer[5] = {1, 2, 3, 4, 5};
  pacer.send(answer, 5, write);
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].at, 5000000u + 2 * 572917);
  EXPECT_EQ(writes[0].bytes, (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(writes[2].at, 5000000u + 5 * 572917);
  EXPECT_EQ(writes[2].bytes, (std::vector<std::uint8_t>{5}));
  EXPECT_EQ(pacer.lineFreeNs(), 5000000u + 5 * 572917);

  // Handed over while the line is still busy: the bytes follow the earlier ones without a gap.
  clock.now = pacer.lineFreeNs() - 400000;
  pacer.send(answer, 1, write);
  EXPECT_EQ(writes.back().at, 5000000u + 6 * 572917);
  // Handed over on an idle line: the pace starts from the present.
  clock.now += 10000000;
  const std::uint64_t handed = clock.now;
  pacer.send(answer, 1, write);
  EXPECT_EQ(writes.back().at, handed + 572917);

  // Without a character time the bytes leave at once.
  pacer.setCharacterTimeNs(0);
  const std::uint64_t before = clock.now;
  pacer.send(answer, 5, write);
  EXPECT_EQ(writes.back().at, before);
  EXPECT_EQ(writes.back().bytes.size(), 5u);
}

}  // namespace
}  // namespace rtusim
