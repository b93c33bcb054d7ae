// Installing a lent channel: size check, private copy, refusal of port operations meanwhile.
#include "transport/alternate_comm.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "engine/modbus_crc.h"
#include "loopback.h"
#include "orvan.h"
#include "orvan_test_support.h"
#include "platform/last_error.h"

namespace orvan_test {
namespace {

// ReadA and ReadB ignore their arguments and leave the count output alone. The tests tell the two
// sets apart by comparing these functions' addresses.
OrvanBool ORVAN_API ReadA(ComHandle, void*, uint32_t, uint32_t*, OrvanOverlapped*) {
  return 1;
}
OrvanBool ORVAN_API ReadB(ComHandle, void*, uint32_t, uint32_t*, OrvanOverlapped*) {
  return 0;
}
OrvanBool ORVAN_API Write(ComHandle, const void*, uint32_t, uint32_t*, OrvanOverlapped*) {
  return 1;
}

// The record is zeroed first, so the members not set here stay null. The size is a parameter so
// that a test can claim one that differs from the real record.
AlternateCommApiSet MakeSet(uint32_t size, OrvanReadFileFn read) {
  AlternateCommApiSet set{};
  set.dwSize = size;
  set.pfnReadFile = read;
  set.pfnWriteFile = Write;
  return set;
}

// A lent channel that answers every request with the same register value, for exchanges that
// run while sets are installed: two sets of different functions that answer alike.
struct CannedAnswer {
  // Station 1, function 3, two data bytes holding 42, then two check bytes that AnswerWrite fills
  // in.
  std::uint8_t bytes[7] = {1, 3, 2, 0, 42, 0, 0};
  // Starts at the end, so a read before any write gets 0 bytes.
  std::size_t sent = sizeof bytes;
};
// One per thread, because the lent functions get no pointer to state of their own.
thread_local CannedAnswer t_answer;

OrvanBool AnswerRead(void* buffer, uint32_t count, uint32_t* done) {
  CannedAnswer& a = t_answer;
  // Hands out at most what is left: reads of 5, 5 and 5 bytes give 5, 2 and 0. A drained answer
  // still counts as a successful read, with a count of 0.
  const std::size_t n = std::min<std::size_t>(count, sizeof a.bytes - a.sent);
  std::memcpy(buffer, a.bytes + a.sent, n);
  a.sent += n;
  *done = static_cast<uint32_t>(n);
  return 1;
}
// Every write counts as one whole request and rewinds the answer, so a request sent in several
// writes would restart it each time. The request's bytes are never looked at.
OrvanBool AnswerWrite(uint32_t count, uint32_t* done) {
  CannedAnswer& a = t_answer;
  const std::uint16_t crc = orvan::ModbusCrc16(a.bytes, 5);
  // Modbus RTU sends the low byte of the CRC first.
  a.bytes[5] = static_cast<std::uint8_t>(crc & 0xFF);
  a.bytes[6] = static_cast<std::uint8_t>(crc >> 8);
  a.sent = 0;
  *done = count;
  return 1;
}
OrvanBool ORVAN_API CannedReadA(ComHandle, void* b, uint32_t n, uint32_t* d, OrvanOverlapped*) {
  return AnswerRead(b, n, d);
}
OrvanBool ORVAN_API CannedReadB(ComHandle, void* b, uint32_t n, uint32_t* d, OrvanOverlapped*) {
  return AnswerRead(b, n, d);
}
OrvanBool ORVAN_API CannedWriteA(ComHandle, const void*, uint32_t n, uint32_t* d,
                                 OrvanOverlapped*) {
  return AnswerWrite(n, d);
}
OrvanBool ORVAN_API CannedWriteB(ComHandle, const void*, uint32_t n, uint32_t* d,
                                 OrvanOverlapped*) {
  return AnswerWrite(n, d);
}

using AlternateCommTest = OrvanTest;

TEST_F(AlternateCommTest, RecordSizeOfThisBuild) {
#if UINTPTR_MAX > 0xFFFFFFFFu
  // A 4-byte size, 4 bytes of padding and four 8-byte pointers make 40. With 4-byte pointers there
  // is no padding: 4 + 4 * 4 = 20.
  EXPECT_EQ(orvan::kAlternateCommApiSetSize, 40u);
#else
  EXPECT_EQ(orvan::kAlternateCommApiSetSize, 20u);
#endif
  EXPECT_EQ(ORVAN_ALTERNATE_COMM_API_SET_MIN_SIZE, orvan::kAlternateCommApiSetSize);
}

TEST_F(AlternateCommTest, InstallCopiesTheRecord) {
  AlternateCommApiSet set = MakeSet(sizeof(AlternateCommApiSet), ReadA);
  ASSERT_EQ(OrvanSetAlternateCommAPISet(&set), 1);
  set = MakeSet(0, ReadB);  // the caller may reuse its record at once
  const std::optional<AlternateCommApiSet> installed = orvan_test::InstalledSet();
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->pfnReadFile, &ReadA);
  EXPECT_EQ(installed->pfnWriteFile, &Write);
  // Members the caller left null are accepted and stay null in the installed copy.
  EXPECT_EQ(installed->pfnPurgeComm, nullptr);
  EXPECT_EQ(installed->pfnGetCommModemStatus, nullptr);
}

TEST_F(AlternateCommTest, ShortRecordIsRefusedAndTheInstalledSetStays) {
  AlternateCommApiSet good = MakeSet(sizeof(AlternateCommApiSet), ReadA);
  ASSERT_EQ(OrvanSetAlternateCommAPISet(&good), 1);
  // On a 64-bit build these are 39, 19, 0 and 0x127. The last is larger than the record, but its
  // lowest byte is 0x27, or 39, so it is refused too.
  for (uint32_t size : {orvan::kAlternateCommApiSetSize - 1, 19u, 0u,
                        0x100u + orvan::kAlternateCommApiSetSize - 1}) {
    AlternateCommApiSet shorter = MakeSet(size, ReadB);
    // Cleared in each round, so the code left by the round before cannot satisfy the check below.
    plat::setLastError(0);
    EXPECT_EQ(OrvanSetAlternateCommAPISet(&shorter), 0) << size;
    EXPECT_EQ(plat::getLastError(), ORVAN_E_INVALID_ARGUMENT) << size;
    ASSERT_TRUE(orvan_test::InstalledSet());
    EXPECT_EQ(orvan_test::InstalledSet()->pfnReadFile, &ReadA) << size;
  }
}

TEST_F(AlternateCommTest, OnlyTheLowestByteOfTheSizeCounts) {
  // On a 64-bit build this is 0xFFFFFF28, whose lowest byte 0x28 is exactly 40.
  AlternateCommApiSet set = MakeSet(0xFFFFFF00u | orvan::kAlternateCommApiSetSize, ReadA);
  EXPECT_EQ(OrvanSetAlternateCommAPISet(&set), 1);
}

// A record that claims more bytes than it has: exactly the record's size is read (AddressSanitizer
// reports a read past the block otherwise).
TEST_F(AlternateCommTest, LargerSizeCopiesOnlyTheRecord) {
  std::unique_ptr<AlternateCommApiSet> exact(
      new AlternateCommApiSet(MakeSet(orvan::kAlternateCommApiSetSize + 4, ReadA)));
  exact->pfnGetCommModemStatus = nullptr;
  ASSERT_EQ(OrvanSetAlternateCommAPISet(exact.get()), 1);
  const std::optional<AlternateCommApiSet> installed = orvan_test::InstalledSet();
  ASSERT_TRUE(installed);
  // The size member is compared as well: the copy keeps the claimed size, not the real one.
  EXPECT_EQ(std::memcmp(&*installed, exact.get(), orvan::kAlternateCommApiSetSize), 0);
}

TEST_F(AlternateCommTest, NullUninstalls) {
  AlternateCommApiSet set = MakeSet(sizeof(AlternateCommApiSet), ReadA);
  ASSERT_EQ(OrvanSetAlternateCommAPISet(&set), 1);
  EXPECT_EQ(OrvanSetAlternateCommAPISet(nullptr), 1);
  EXPECT_FALSE(orvan_test::InstalledSet());
  EXPECT_EQ(OrvanSetAlternateCommAPISet(nullptr), 1) << "uninstalling twice is fine";
}

TEST_F(AlternateCommTest, PortOperationsAreRefusedWhileInstalled) {
  AlternateCommApiSet set = MakeSet(sizeof(AlternateCommApiSet), ReadA);
  ASSERT_EQ(OrvanSetAlternateCommAPISet(&set), 1);
  plat::setLastError(0);
  EXPECT_EQ(OrvanOpenCom("COM1", 9600, 'N', 8, 1), ORVAN_INVALID_HANDLE);
  EXPECT_EQ(plat::getLastError(), ORVAN_E_ILLEGAL_FUNCTION);
  plat::setLastError(0);
  // An IPv4 address in place of a port name is refused in the same way, with the same error.
  EXPECT_EQ(OrvanOpenCom(test_support::kLoopbackIpv4, 0, 'N', 8, 1), ORVAN_INVALID_HANDLE);
  EXPECT_EQ(plat::getLastError(), ORVAN_E_ILLEGAL_FUNCTION);
  plat::setLastError(0);
  // No port with handle 7 was opened here, yet the error is the one for an installed set.
  EXPECT_EQ(OrvanSetTimeout(7, 100), 0);
  EXPECT_EQ(plat::getLastError(), ORVAN_E_ILLEGAL_FUNCTION);
}

// Exchanges on the lent channel while another thread installs one set, then another, again and
// again: every exchange runs through one set whole and gets its answer (ThreadSanitizer reports
// the install's writes against the exchange's reads if the set is not published whole).
TEST_F(AlternateCommTest, ExchangesWhileSetsAreInstalledSeeOneSetWhole) {
  // Both pairs answer from t_answer, so the expected bytes are the same whichever set an exchange
  // runs through.
  AlternateCommApiSet a = MakeSet(sizeof(AlternateCommApiSet), CannedReadA);
  a.pfnWriteFile = CannedWriteA;
  AlternateCommApiSet b = MakeSet(sizeof(AlternateCommApiSet), CannedReadB);
  b.pfnWriteFile = CannedWriteB;
  // Installed before the thread starts, so the first exchange already finds a set. The thread only
  // swaps sets and never uninstalls.
  ASSERT_EQ(OrvanSetAlternateCommAPISet(&a), 1);
  std::atomic<bool> stop{false};
  std::thread installer([&] {
    while (!stop) {
      OrvanSetAlternateCommAPISet(&b);
      OrvanSetAlternateCommAPISet(&a);
    }
  });
  int answered = 0;
  for (int i = 0; i < 2000; ++i) {
    // Reads one register at address 0 of station 1. The last two bytes are room for the check
    // bytes.
    std::uint8_t request[8] = {1, 3, 0, 0, 0, 1, 0, 0};
    std::uint8_t answer[260] = {};
    std::uint32_t length = 0;
    // The answer is 3 header bytes, 2 data bytes and 2 check bytes, 7 in all, and index 4 is the
    // low byte of the register. The lent functions ignore the handle 0x42.
    if (OrvanJBusRequest(0x42, request, sizeof request, answer, &length, 0) == 1 && length == 7 &&
        answer[4] == 42) {
      ++answered;
    }
  }
  // No ASSERT may stand between the thread's start and this join: it would return early and
  // destroy a joinable std::thread, which ends the program.
  stop = true;
  installer.join();
  EXPECT_EQ(answered, 2000);
  // Only after the join, or the installer could put a set back.
  OrvanSetAlternateCommAPISet(nullptr);
}

}  // namespace
}  // namespace orvan_test
