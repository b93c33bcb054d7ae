// The file seam's fault hook through the test countdown: the n-th counted operation fails (or
// ends the process), the others run.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/binary_file.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/testing/file_fault_countdown.h"
#include "process_helpers.h"

namespace {

using platform_test::uniqueName;

std::string tempPath(const std::string& stem) {
  return plat::tempDirectory() + uniqueName(stem);
}

// The bytes of the file, or an empty vector when it cannot be read.
std::vector<unsigned char> contents(const std::string& path) {
  plat::BinaryFile file;
  std::uint64_t size = 0;
  if (!file.open(path, plat::FileMode::kRead) || !file.size(&size)) return {};
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  std::size_t done = 0;
  if (!file.readAt(0, bytes.data(), bytes.size(), &done)) return {};
  bytes.resize(done);
  return bytes;
}

class FileFaultWrite : public ::testing::TestWithParam<std::uint32_t> {};

// Three one-byte writes; the n-th fails with the seam's error and writes nothing, the others
// land.
TEST_P(FileFaultWrite, TheNthWriteFailsAlone) {
  const std::uint32_t n = GetParam();
  const std::string path = tempPath("fault-write");
  std::vector<unsigned char> expected;
  {
    plat::BinaryFile file;
    ASSERT_TRUE(file.open(path, plat::FileMode::kCreate));
    plat::FileFaultCountdown countdown(n, plat::fileOperationBit(plat::FileOperation::kWrite));
    for (std::uint32_t i = 1; i <= 3; ++i) {
      const unsigned char b = static_cast<unsigned char>(i);
      plat::setLastError(plat::kErrorSuccess);
      const bool written = file.writeAt(expected.size(), &b, 1);
      EXPECT_EQ(written, i != n) << "write " << i;
      if (written) {
        expected.push_back(b);
      } else {
        EXPECT_EQ(plat::getLastError(), plat::kErrorGenFailure);
      }
      EXPECT_EQ(countdown.fired(), i >= n);
    }
    EXPECT_EQ(countdown.seen(), 3u);
  }
  EXPECT_EQ(contents(path), expected);
  EXPECT_TRUE(plat::deleteFile(path));
}

INSTANTIATE_TEST_SUITE_P(FirstSecondThird, FileFaultWrite, ::testing::Values(1u, 2u, 3u));

// Flush and replacement fail when counted; uncounted kinds pass and do not move the count.
TEST(FileFault, FlushAndReplaceFailWhenCounted) {
  const std::string path = tempPath("fault-flush");
  const std::string target = path + ".target";
  plat::BinaryFile file;
  ASSERT_TRUE(file.open(path, plat::FileMode::kCreate));
  const unsigned char b = 7;
  {
    plat::FileFaultCountdown countdown(2,
                                       plat::fileOperationBit(plat::FileOperation::kFlush) |
                                           plat::fileOperationBit(plat::FileOperation::kReplace));
    EXPECT_TRUE(file.writeAt(0, &b, 1));            // not counted
    EXPECT_TRUE(file.flush());                      // 1
    file.close();                                   // not counted
    EXPECT_FALSE(plat::replaceFile(path, target));  // 2: fails, nothing moves
    EXPECT_EQ(plat::getLastError(), plat::kErrorGenFailure);
    EXPECT_TRUE(plat::fileExists(path));
    EXPECT_FALSE(plat::fileExists(target));
    EXPECT_TRUE(plat::replaceFile(path, target));  // 3: runs
    EXPECT_EQ(countdown.seen(), 3u);
  }
  EXPECT_EQ(contents(target), std::vector<unsigned char>{b});
  EXPECT_TRUE(plat::deleteFile(target));
}

// A failed close still releases the file and leaves the seam's error.
TEST(FileFault, FailedCloseReleasesTheFile) {
  const std::string path = tempPath("fault-close");
  plat::BinaryFile file;
  ASSERT_TRUE(file.open(path, plat::FileMode::kCreate));
  {
    plat::FileFaultCountdown countdown(1, plat::fileOperationBit(plat::FileOperation::kClose));
    plat::setLastError(plat::kErrorSuccess);
    file.close();
    EXPECT_TRUE(countdown.fired());
    EXPECT_EQ(plat::getLastError(), plat::kErrorGenFailure);
  }
  EXPECT_FALSE(file.isOpen());
  EXPECT_TRUE(plat::deleteFile(path));
}

// Without a countdown nothing is counted or failed.
TEST(FileFault, NoHookAfterTheCountdownEnds) {
  const std::string path = tempPath("fault-none");
  { plat::FileFaultCountdown countdown(1); }
  plat::BinaryFile file;
  ASSERT_TRUE(file.open(path, plat::FileMode::kCreate));
  const unsigned char b = 1;
  EXPECT_TRUE(file.writeAt(0, &b, 1));
  EXPECT_TRUE(file.flush());
  file.close();
  EXPECT_TRUE(plat::deleteFile(path));
}

// The end-process variant: the helper's second write ends it with the countdown's status; the
// first write is in the file, nothing after it.
TEST(FileFault, TheNthWriteCanEndTheProcess) {
  const std::string path = tempPath("fault-exit");
  EXPECT_EQ(platform_test::runHelper({"die-writing", path, "2"}), plat::kFileFaultExitStatus);
  EXPECT_EQ(contents(path), std::vector<unsigned char>{1});
  EXPECT_TRUE(plat::deleteFile(path));
}

}  // namespace
