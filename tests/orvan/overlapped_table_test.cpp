// Registrations of overlapped handles: 30 entries, each with its own event.
#include "transport/overlapped_table.h"

#include <set>

#include "orvan.h"
#include "orvan_test_support.h"
#include "platform/last_error.h"
#include "platform/serial.h"

namespace orvan_test {
namespace {

using OverlappedTableTest = OrvanTest;

// Handle values are plain numbers from here up, with no open port behind them, because registering
// one needs no device. The highest one used is 0x5000 + 30 = 0x501E.
constexpr ComHandle kFirst = 0x5000;

TEST_F(OverlappedTableTest, RegisteringOneHandleTwice) {
  EXPECT_EQ(OrvanSetOverlappedFile(kFirst), 1);
  EXPECT_EQ(OrvanSetOverlappedFile(kFirst), 0);
  EXPECT_EQ(OrvanCloseOverlappedFile(kFirst), 1);
  EXPECT_EQ(OrvanCloseOverlappedFile(kFirst), 0) << "no such entry any more";
}

TEST_F(OverlappedTableTest, ThirtyRegistrationsAtMost) {
  // A recognisable code set beforehand, so that a code written by the refused registration would
  // show.
  plat::setLastError(0x77);
  for (ComHandle h = kFirst; h < kFirst + 30; ++h) ASSERT_EQ(OrvanSetOverlappedFile(h), 1) << h;
  EXPECT_EQ(OrvanSetOverlappedFile(kFirst + 30), 0) << "the 31st finds no free entry";
  // Orvan sets no code of its own (the system's event creation may leave 0 on Windows).
  EXPECT_TRUE(plat::getLastError() == 0x77u || plat::getLastError() == 0u) << plat::getLastError();
  // Frees 0x5007 in the middle of the full table; 0x501E can then register, and the lookups show
  // that the old handle is gone and the new one present.
  EXPECT_EQ(OrvanCloseOverlappedFile(kFirst + 7), 1);
  EXPECT_EQ(OrvanSetOverlappedFile(kFirst + 30), 1) << "a freed entry is taken again";
  EXPECT_NE(orvan::FindOverlapped(kFirst + 30), nullptr);
  EXPECT_EQ(orvan::FindOverlapped(kFirst + 7), nullptr);
  // Covers 31 values although 30 are registered. Closing 0x5007 a second time merely returns 0,
  // which is not checked here.
  for (ComHandle h = kFirst; h <= kFirst + 30; ++h) OrvanCloseOverlappedFile(h);
}

TEST_F(OverlappedTableTest, EachEntryHasItsOwnNonSignalledManualResetEvent) {
  std::set<void*> events;
  for (ComHandle h = kFirst; h < kFirst + 3; ++h) {
    ASSERT_EQ(OrvanSetOverlappedFile(h), 1);
    plat::Overlapped* ov = orvan::FindOverlapped(h);
    ASSERT_NE(ov, nullptr);
    EXPECT_EQ(ov->internal, 0u);
    EXPECT_EQ(ov->internalHigh, 0u);
    EXPECT_EQ(ov->offset, 0u);
    EXPECT_EQ(ov->offsetHigh, 0u);
    ASSERT_NE(ov->hEvent, nullptr);
    events.insert(ov->hEvent);
    const plat::Handle event = plat::eventHandle(ov->hEvent);
    // A wait of 0 ms polls the state without blocking.
    EXPECT_EQ(plat::waitForSingleObject(event, 0), plat::kWaitTimeout) << "created non-signalled";
    ASSERT_TRUE(plat::setEvent(event));
    EXPECT_EQ(plat::waitForSingleObject(event, 0), plat::kWaitObject0);
    // The second wait is the proof: an auto-reset event would have been reset by the first one and
    // would time out here.
    EXPECT_EQ(plat::waitForSingleObject(event, 0), plat::kWaitObject0) << "manual reset";
  }
  // A set drops duplicates, so two entries sharing an event would give a size below 3.
  EXPECT_EQ(events.size(), 3u);
  for (ComHandle h = kFirst; h < kFirst + 3; ++h) OrvanCloseOverlappedFile(h);
}

TEST_F(OverlappedTableTest, FreeingAnEntryClosesItsEvent) {
  ASSERT_EQ(OrvanSetOverlappedFile(kFirst), 1);
  // The event has to be fetched before the close, because afterwards the lookup finds no entry to
  // read it from.
  const plat::Handle event = plat::eventHandle(orvan::FindOverlapped(kFirst)->hEvent);
  ASSERT_EQ(OrvanCloseOverlappedFile(kFirst), 1);
  EXPECT_EQ(plat::waitForSingleObject(event, 0), plat::kWaitFailed);
}

TEST_F(OverlappedTableTest, NoHandleIsNeverRegistered) {
  // Closing -1 succeeds without any registration, while registering it fails. The value marks free
  // entries, so an entry stored under it could not be told from an empty one.
  EXPECT_EQ(OrvanCloseOverlappedFile(ORVAN_INVALID_HANDLE), 1) << "-1 gives 1 at once";
  EXPECT_EQ(OrvanSetOverlappedFile(ORVAN_INVALID_HANDLE), 0);
  EXPECT_EQ(orvan::FindOverlapped(ORVAN_INVALID_HANDLE), nullptr)
      << "the free-entry marker must not find a free entry";
}

TEST_F(OverlappedTableTest, FindOverlappedOfAnUnregisteredHandle) {
  EXPECT_EQ(orvan::FindOverlapped(kFirst), nullptr);
  EXPECT_EQ(orvan::FindOverlapped(0), nullptr);
}

TEST_F(OverlappedTableTest, CloseComRemovesTheRegistration) {
  const plat::Handle event = plat::createEvent(true, false);  // any handle CloseHandle accepts
  ASSERT_NE(event, plat::kInvalidHandle);
  ASSERT_EQ(OrvanSetOverlappedFile(event), 1);
  // Closing the port also drops its table entry, so the separate close below finds nothing left
  // and returns 0.
  EXPECT_EQ(OrvanCloseCom(event), 1);
  EXPECT_EQ(orvan::FindOverlapped(event), nullptr);
  EXPECT_EQ(OrvanCloseOverlappedFile(event), 0);
}

}  // namespace
}  // namespace orvan_test
