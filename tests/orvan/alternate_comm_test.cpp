// Installing a lent channel: size check, private copy, refusal of port operations meanwhile.
#include "transport/alternate_comm.h"

#include <cstring>
#include <memory>
#include <vector>

#include "loopback.h"
#include "orvan.h"
#include "orvan_test_support.h"
#include "platform/last_error.h"

namespace orvan_test {
namespace {

// The tests tell the installed sets apart by the addresses of ReadA and ReadB. The different
// results also keep a linker that merges identical functions from giving both one address.
OrvanBool ORVAN_API ReadA(ComHandle, void*, uint32_t, uint32_t*, OrvanOverlapped*) {
  return 1;
}
OrvanBool ORVAN_API ReadB(ComHandle, void*, uint32_t, uint32_t*, OrvanOverlapped*) {
  return 0;
}
OrvanBool ORVAN_API Write(ComHandle, const void*, uint32_t, uint32_t*, OrvanOverlapped*) {
  return 1;
}

// The size is a parameter so that a test can claim a wrong one. Members not set here stay null.
AlternateCommApiSet MakeSet(uint32_t size, OrvanReadFileFn read) {
  AlternateCommApiSet set{};
  set.dwSize = size;
  set.pfnReadFile = read;
  set.pfnWriteFile = Write;
  return set;
}

using AlternateCommTest = OrvanTest;

TEST_F(AlternateCommTest, RecordSizeOfThisBuild) {
#if UINTPTR_MAX > 0xFFFFFFFFu
  // With 64-bit pointers the 4-byte size is padded to 8 and four pointers follow: 8 + 4 * 8 = 40.
  // With 32-bit pointers it is 4 + 4 * 4 = 20.
  EXPECT_EQ(orvan::kAlternateCommApiSetSize, 40u);
#else
  EXPECT_EQ(orvan::kAlternateCommApiSetSize, 20u);
#endif
  EXPECT_EQ(ORVAN_ALTERNATE_COMM_API_SET_MIN_SIZE, orvan::kAlternateCommApiSetSize);
}

TEST_F(AlternateCommTest, InstallCopiesTheRecord) {
  AlternateCommApiSet set = MakeSet(sizeof(AlternateCommApiSet), ReadA);
  ASSERT_EQ(OrvanSetAlternateCommAPISet(&set), 1);
  // If the library kept the caller's pointer, the checks below would find ReadB.
  set = MakeSet(0, ReadB);  // the caller may reuse its record at once
  const AlternateCommApiSet* installed = orvan::InstalledAlternateCommApiSet();
  ASSERT_NE(installed, nullptr);
  EXPECT_EQ(installed->pfnReadFile, &ReadA);
  EXPECT_EQ(installed->pfnWriteFile, &Write);
  // The purge and modem status functions may be null: the set is accepted without them.
  EXPECT_EQ(installed->pfnPurgeComm, nullptr);
  EXPECT_EQ(installed->pfnGetCommModemStatus, nullptr);
}

TEST_F(AlternateCommTest, ShortRecordIsRefusedAndTheInstalledSetStays) {
  AlternateCommApiSet good = MakeSet(sizeof(AlternateCommApiSet), ReadA);
  ASSERT_EQ(OrvanSetAlternateCommAPISet(&good), 1);
  // With a record of 40 bytes the sizes are 39, 19, 0 and 0x127. The last is larger than the
  // record as a whole number, but its lowest byte is 0x27, or 39, so it is refused too.
  for (uint32_t size : {orvan::kAlternateCommApiSetSize - 1, 19u, 0u,
                        0x100u + orvan::kAlternateCommApiSetSize - 1}) {
    AlternateCommApiSet shorter = MakeSet(size, ReadB);
    // Cleared on each pass, so that the code checked below cannot be left from the size before.
    plat::setLastError(0);
    EXPECT_EQ(OrvanSetAlternateCommAPISet(&shorter), 0) << size;
    EXPECT_EQ(plat::getLastError(), ORVAN_E_INVALID_ARGUMENT) << size;
    ASSERT_NE(orvan::InstalledAlternateCommApiSet(), nullptr);
    EXPECT_EQ(orvan::InstalledAlternateCommApiSet()->pfnReadFile, &ReadA) << size;
  }
}

TEST_F(AlternateCommTest, OnlyTheLowestByteOfTheSizeCounts) {
  // For a 40-byte record this is 0xFFFFFF28, whose lowest byte 0x28 is 40, just enough.
  AlternateCommApiSet set = MakeSet(0xFFFFFF00u | orvan::kAlternateCommApiSetSize, ReadA);
  EXPECT_EQ(OrvanSetAlternateCommAPISet(&set), 1);
}

// A record that claims more bytes than it has: exactly the record's size is read (AddressSanitizer
// reports a read past the block otherwise).
TEST_F(AlternateCommTest, LargerSizeCopiesOnlyTheRecord) {
  // The heap block is exactly one record long, while its size member claims 4 bytes more (44 for a
  // 40-byte record).
  std::unique_ptr<AlternateCommApiSet> exact(
      new AlternateCommApiSet(MakeSet(orvan::kAlternateCommApiSetSize + 4, ReadA)));
  exact->pfnGetCommModemStatus = nullptr;
  ASSERT_EQ(OrvanSetAlternateCommAPISet(exact.get()), 1);
  // The comparison includes dwSize, so the installed copy must keep the size as claimed, not cut
  // down to the record's.
  EXPECT_EQ(std::memcmp(orvan::InstalledAlternateCommApiSet(), exact.get(),
                        orvan::kAlternateCommApiSetSize),
            0);
}

TEST_F(AlternateCommTest, NullUninstalls) {
  AlternateCommApiSet set = MakeSet(sizeof(AlternateCommApiSet), ReadA);
  // Something must be installed first, or the null pointer below would prove nothing.
  ASSERT_EQ(OrvanSetAlternateCommAPISet(&set), 1);
  EXPECT_EQ(OrvanSetAlternateCommAPISet(nullptr), 1);
  EXPECT_EQ(orvan::InstalledAlternateCommApiSet(), nullptr);
  EXPECT_EQ(OrvanSetAlternateCommAPISet(nullptr), 1) << "uninstalling twice is fine";
}

TEST_F(AlternateCommTest, PortOperationsAreRefusedWhileInstalled) {
  AlternateCommApiSet set = MakeSet(sizeof(AlternateCommApiSet), ReadA);
  ASSERT_EQ(OrvanSetAlternateCommAPISet(&set), 1);
  plat::setLastError(0);
  // A serial port name and, below, a TCP address are both refused with the same code, so the
  // refusal does not depend on the kind of connection.
  EXPECT_EQ(OrvanOpenCom("COM1", 9600, 'N', 8, 1), ORVAN_INVALID_HANDLE);
  EXPECT_EQ(plat::getLastError(), ORVAN_E_ILLEGAL_FUNCTION);
  plat::setLastError(0);
  EXPECT_EQ(OrvanOpenCom(test_support::kLoopbackIpv4, 0, 'N', 8, 1), ORVAN_INVALID_HANDLE);
  EXPECT_EQ(plat::getLastError(), ORVAN_E_ILLEGAL_FUNCTION);
  plat::setLastError(0);
  // No open has succeeded in this test, so 7 is just a number here; the code expected is still the
  // one for a lent channel.
  EXPECT_EQ(OrvanSetTimeout(7, 100), 0);
  EXPECT_EQ(plat::getLastError(), ORVAN_E_ILLEGAL_FUNCTION);
}

}  // namespace
}  // namespace orvan_test
