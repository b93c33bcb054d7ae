// Settings after loading, attempts per request, inter-frame gap, OrvanFree, OrvanGetVersion.
#include "library_state.h"

#include <cstdlib>
#include <string>
#include <thread>

#include "engine/comm_settings.h"
#include "library/diagnostic_log.h"
#include "library/library_heap.h"
#include "orvan.h"
#include "orvan_test_support.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/process.h"
#include "platform/serial.h"
#include "platform/testing/virtual_clock.h"
#include "transport/alternate_comm.h"
#include "transport/tcp_transport.h"

namespace orvan_test {
namespace {

using LibraryStateTest = OrvanTest;

TEST_F(LibraryStateTest, SettingsAfterLoading) {
  EXPECT_EQ(OrvanGetNumberOfRetries(), 6);
  EXPECT_EQ(OrvanGetInterFrameGap(), 0u);
  EXPECT_EQ(orvan::NextSendTime(), 0u);
  EXPECT_EQ(orvan::DiagnosticMode(), 0);
  EXPECT_FALSE(orvan_test::InstalledSet());
  for (ComHandle h : {orvan::kTcpHandleBase, orvan::kTcpHandleBase + 1023}) {
    EXPECT_FALSE(orvan::IsTcpHandle(h)) << std::hex << h;
  }
}

// The unload sequence runs at exit() while other threads (an asynchronous history download) may
// still be inside the library: the overlapped table's lock and the log's mutex outlive it, so a
// thread that uses them afterwards still registers handles and writes its log lines.
TEST_F(LibraryStateTest, ThreadsThatRunOnAfterTheUnloadSequenceStillUseTheLockAndTheLog) {
  const std::string log = ScratchFile("late-user.txt");
  ASSERT_TRUE(OrvanSetDiagnosticFilename(log.c_str()));
  ASSERT_TRUE(OrvanSetDiagnosticMode(1));
  orvan::ProcessDetach();
  OrvanBool registered = 0, unregistered = 0;
  std::thread lateUser([&] {
    registered = OrvanSetOverlappedFile(0x1234);
    unregistered = OrvanCloseOverlappedFile(0x1234);
    orvan::LogDiagnostic(orvan::kLogErrors, "%s", "a line after the unload");
  });
  lateUser.join();
  EXPECT_EQ(registered, 1);
  EXPECT_EQ(unregistered, 1);
  EXPECT_NE(ReadWholeFile(log).find("a line after the unload"), std::string::npos);
}

#ifdef ORVAN_EXIT_HELPER_FILE
int CountOccurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The same through the built library's real unload at exit(): a program ends while a thread of a
// module loaded after the library still registers handles and sets the log; it ends normally.
TEST_F(LibraryStateTest, AProgramThatExitsWhileAThreadStillUsesTheLibraryEndsNormally) {
  const std::string log = ScratchFile("exit-helper.txt");
  const plat::Handle child = plat::startProcess({ProgramDirectory() + ORVAN_EXIT_HELPER_FILE,
                                                 ProgramDirectory() + ORVAN_LIBRARY_FILE,
                                                 ProgramDirectory() + ORVAN_LATE_USER_FILE, log});
  ASSERT_NE(child, plat::kInvalidHandle);
  int status = -1;
  EXPECT_TRUE(plat::waitForProcess(child, 60000, &status));
  plat::closeHandle(child);
  EXPECT_EQ(status, 0);
  // The mode line of the late call, written after the library's unload sequence.
  EXPECT_EQ(CountOccurrences(ReadWholeFile(log), "Show Debug Messages"), 2);
}
#endif

TEST_F(LibraryStateTest, LoadingAgainRestoresTheSettings) {
  ASSERT_EQ(OrvanSetNumberOfRetries(3), 6);
  OrvanSetInterFrameGap(40);
  ASSERT_TRUE(OrvanSetDiagnosticMode(2));
  AlternateCommApiSet set{};
  set.dwSize = sizeof set;
  ASSERT_TRUE(OrvanSetAlternateCommAPISet(&set));

  ReloadLibraryKeepingSection();
  EXPECT_EQ(OrvanGetNumberOfRetries(), 6);
  EXPECT_EQ(OrvanGetInterFrameGap(), 0u);
  EXPECT_EQ(orvan::DiagnosticMode(), 0);
  EXPECT_FALSE(orvan_test::InstalledSet());
}

struct RetriesCase {
  int32_t count;
  int32_t result;  // previous count, or -1 when refused
  int32_t after;
};

class RetriesTest : public OrvanTest, public ::testing::WithParamInterface<RetriesCase> {};

TEST_P(RetriesTest, SetNumberOfRetries) {
  const RetriesCase c = GetParam();
  plat::setLastError(0x1234);
  EXPECT_EQ(OrvanSetNumberOfRetries(c.count), c.result);
  EXPECT_EQ(OrvanGetNumberOfRetries(), c.after);
  EXPECT_EQ(plat::getLastError(), 0x1234u) << "the last error is never changed";
}

INSTANTIATE_TEST_SUITE_P(Range, RetriesTest,
                         ::testing::Values(RetriesCase{15, 6, 15}, RetriesCase{1, 6, 1},
                                           RetriesCase{6, 6, 6}, RetriesCase{0, -1, 6},
                                           RetriesCase{16, -1, 6}, RetriesCase{-1, -1, 6},
                                           RetriesCase{INT32_MIN, -1, 6},
                                           RetriesCase{INT32_MAX, -1, 6}));

TEST_F(LibraryStateTest, SetNumberOfRetriesReturnsThePreviousCount) {
  EXPECT_EQ(OrvanSetNumberOfRetries(15), 6);
  EXPECT_EQ(OrvanSetNumberOfRetries(2), 15);
  EXPECT_EQ(OrvanSetNumberOfRetries(16), -1);
  EXPECT_EQ(OrvanGetNumberOfRetries(), 2);
}

TEST_F(LibraryStateTest, InterFrameGapArmsTheNextSendTime) {
  plat::VirtualClock clock(5000);
  plat::ScopedClock use(clock);
  EXPECT_EQ(OrvanSetInterFrameGap(50), 0u);
  EXPECT_EQ(OrvanGetInterFrameGap(), 50u);
  EXPECT_EQ(orvan::NextSendTime(), 5050u) << "the next exchange waits a full gap from now";

  clock.advance(1000);
  EXPECT_EQ(OrvanSetInterFrameGap(100), 50u);
  EXPECT_EQ(orvan::NextSendTime(), 6100u);

  clock.advance(1000);
  EXPECT_EQ(OrvanSetInterFrameGap(0), 100u);
  EXPECT_EQ(OrvanGetInterFrameGap(), 0u);
  EXPECT_EQ(orvan::NextSendTime(), 6100u) << "a gap of 0 leaves the next-send time alone";
}

TEST_F(LibraryStateTest, InterFrameGapWrapsWithTheTickCount) {
  plat::VirtualClock clock(0xFFFFFFF0u);
  plat::ScopedClock use(clock);
  OrvanSetInterFrameGap(0x20);
  EXPECT_EQ(orvan::NextSendTime(), 0x10u);
}

TEST_F(LibraryStateTest, FreeAcceptsNullAndTheLibrarysBlocks) {
  EXPECT_EQ(OrvanFree(nullptr), 1);
  void* block = orvan::AllocateForCaller(132 * 4);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(OrvanFree(block), 1);  // ASan reports a mismatch or a leak otherwise
}

TEST_F(LibraryStateTest, GetVersionGivesOneFourSixty) {
  uint32_t major = 0, minor = 0, build = 0;
  ASSERT_TRUE(OrvanGetVersion(&major, &minor, &build));
  EXPECT_EQ(major, 1u);
  EXPECT_EQ(minor, 4u);
  EXPECT_EQ(build, 60u);
}

TEST_F(LibraryStateTest, GetVersionSkipsNullOutputs) {
  uint32_t minor = 0;
  EXPECT_TRUE(OrvanGetVersion(nullptr, &minor, nullptr));
  EXPECT_EQ(minor, 4u);
}

}  // namespace
}  // namespace orvan_test
