// The backup copy in blocks.
#include "backup_copy.h"

#include <gtest/gtest.h>

#include "dbf_fixture.h"

namespace protdir_test {
namespace {

// Runs protdir::copyFileInBlocks on files in a scratch directory and checks both its result and
// what is left on disk. The parameterized test covers successful copies of several lengths. The
// single tests cover copies that must report false and leave the source or the directory as it
// was.
class BackupCopySizeTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BackupCopySizeTest, CopiesEveryByte) {
  ScratchDir dir;
  Bytes content(GetParam());
  // 7 and 256 share no factor, so the pattern passes through 256 different byte values before it
  // repeats.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
  writeFile(dir.file("src"), content);
  writeText(dir.file("dst"), std::string(9000, 'o'));  // an older, longer backup

  EXPECT_TRUE(protdir::copyFileInBlocks(dir.file("src"), dir.file("dst")));
  // The destination starts with 9000 bytes, more than the largest case of 5000, so a tail left
  // from the old file makes this comparison fail.
  EXPECT_EQ(readFile(dir.file("dst")), content);
}

// 0 is the empty source, 2047 to 2049 straddle 2048, 4096 is exactly twice that, and 5000 leaves a
// remainder of 904.
INSTANTIATE_TEST_SUITE_P(Sizes, BackupCopySizeTest,
                         ::testing::Values(0, 1, 2047, 2048, 2049, 4096, 5000));

TEST(BackupCopyTest, CopiesNothingWithoutADestination) {
  ScratchDir dir;
  writeText(dir.file("src"), "x");
  EXPECT_FALSE(protdir::copyFileInBlocks(dir.file("src"), ""));
}

TEST(BackupCopyTest, CreatesNoDestinationForAMissingSource) {
  ScratchDir dir;
  EXPECT_FALSE(protdir::copyFileInBlocks(dir.file("none"), dir.file("dst")));
  EXPECT_FALSE(exists(dir.file("dst")));
}

TEST(BackupCopyTest, LeavesTheSourceAloneWhenTheDestinationIsTheSameFile) {
  ScratchDir dir;
  writeText(dir.file("Protdirold.dbf"), "keep me");
  EXPECT_FALSE(protdir::copyFileInBlocks(dir.file("Protdirold.dbf"), dir.file("Protdirold.dbf")));
  EXPECT_EQ(readText(dir.file("Protdirold.dbf")), "keep me");
}

TEST(BackupCopyTest, ReportsADestinationThatCannotBeCreated) {
  ScratchDir dir;
  writeText(dir.file("src"), "x");
  EXPECT_FALSE(protdir::copyFileInBlocks(dir.file("src"), dir.file("no-dir/dst")));
}

}  // namespace
}  // namespace protdir_test
