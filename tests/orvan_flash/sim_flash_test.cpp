// The simulator's flash and clock as the library meets them: the [flash] section, other command
// codes, images longer than 64 KiB, and a clock the RTU refuses.
#include "flash_fixture.h"
#include "rtu_sim/config_file.h"

namespace flash_test {
namespace {

using SimFlashTest = FlashTest;

TEST_F(SimFlashTest, FlashSection) {
  Configure(
      "[flash 1]\nsector_erase_ms = 2500\ncodes = refuse\nrefuse_next = 4\nrefuse_status = 9\n"
      "refuse_block 0x80 = 2\nrefuse_block 5:0x1000 = 3\n");
  const rtusim::FlashState f = Flash();
  EXPECT_EQ(f.sectorEraseMs, 2500u);
  EXPECT_FALSE(f.acceptCodes);
  EXPECT_EQ(f.refuseNext, 4u);
  EXPECT_EQ(f.refuseStatus, 9);
  // An address without a segment is stored as it is. With one, the key is 0x1000000 plus the
  // segment shifted up 16 bits plus the address, so 5:0x1000 becomes 0x1051000 and cannot be
  // mistaken for a plain entry.
  EXPECT_EQ(f.refuseAt, (std::map<std::uint32_t, std::uint32_t>{{0x80, 2}, {0x1051000, 3}}));
}

// Each entry is loaded as a text of its own, so one error cannot hide the next. The cases cover
// numbers out of range, words that are no number or no known choice, and an unknown key.
TEST_F(SimFlashTest, BadFlashEntries) {
  for (const char* entry : {"sector_erase_ms = 60001", "codes = maybe", "refuse_next = x",
                            "refuse_status = 0", "refuse_block 0x10000 = 1",
                            "refuse_block 256:0x10 = 1", "refuse_block 1 = -1", "erase = 1"}) {
    std::string error;
    EXPECT_FALSE(rtusim::loadConfigText(std::string("[flash 1]\n") + entry + "\n", model_, &error))
        << entry;
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  }
}

TEST_F(SimFlashTest, OtherCommandCodesLeaveTheFlashUnprepared) {
  std::uint8_t request[12] = {1, 0x41, 0x65, 0xAA, 0x55, 0x80, 0xAA, 0x55, 0x30, 0xA1};
  std::uint8_t answer[260];
  std::uint32_t length = 0;
  // The request itself succeeds and is answered. Only the state behind it shows that these codes
  // did not open the flash for writing.
  ASSERT_EQ(OrvanJBusRequest(handle_, request, 12, answer, &length, 0), 1);
  EXPECT_EQ(answer[2], 1);
  EXPECT_EQ(answer[3], 1);
  EXPECT_FALSE(Flash().prepared);
}

// Block addresses travel in 16 bits: an image longer than 64 KiB goes on in the next segment.
TEST_F(SimFlashTest, ImageLongerThanSixtyFourKibibytes) {
  // OrvanWriteToFlash is called on its own here, without the download's earlier steps, so the
  // flash has to be prepared first.
  PrepareFlash();
  const std::vector<std::uint8_t> image = Image(0x10000 + 300, 17);
  ASSERT_EQ(OrvanWriteToFlash(handle_, 0, 1, 0, image.data(),
                              static_cast<std::int32_t>(image.size()), nullptr, 0),
            1)
      << std::hex << LastError();
  const rtusim::FlashState f = Flash();
  EXPECT_EQ(f.segment, 1u);
  // 65836 bytes fill four sectors of 0x4000, which is all of segment 0; the remaining 300 bytes
  // open a fifth sector in segment 1.
  EXPECT_EQ(f.sectorsErased, 5u);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), f.plain.begin()));
}

TEST_F(SimFlashTest, ImpossibleClockIsRefused) {
  // Only the first word, the seconds, is out of range: 60 is one past the last valid second.
  const std::int32_t words[7] = {60, 0, 0, 1, 1, 124, 1};
  EXPECT_EQ(OrvanWriteAbsolute(handle_, 1, ORVAN_KIND_WORD, 0x5600, 7, words, 0), 0);
  EXPECT_EQ(LastError(), ORVAN_E_ILLEGAL_DATA_VALUE);
  // Starts at 9 so that a callback that never ran cannot pass for an empty list.
  std::size_t sets = 9;
  model_.withStation(
      1, [&](rtusim::Station& st) { sets = st.state<rtusim::RtuClockState>().sets.size(); });
  EXPECT_EQ(sets, 0u);
}

}  // namespace
}  // namespace flash_test
