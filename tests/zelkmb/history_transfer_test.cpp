// The history upload against the recording stand-in of the RTU library: the calls it makes, the
// file it writes, and what it shows when something fails.
#include "history_transfer.h"

#include <string>
#include <vector>

#include "bridge_fixture.h"
#include "process_state.h"

namespace zelkmb_test {
namespace {

// Tests script the records or the result of the fake library, call TransferData, then check the
// logged calls, the file in the scratch directory and the recorded UI events. Expected lines are
// written out in full, with this single byte 0xA6 as separator, so the files are not valid UTF-8.
// They depend on the UTC zone the fixture sets. The fake ignores the kind when it picks records,
// so tests tell kinds apart by the file name and the logged table.
const std::string kBar = "\xA6";

using HistoryTransfer = BridgeTest;

TEST_F(HistoryTransfer, EachKindDownloadsFromItsTableIntoItsFile) {
  struct Case {
    std::int32_t kind;
    const char* file;
  };
  const Case cases[] = {{1, "Zelk_ChrDG.txt"}, {2, "Zelk_ChrAN.txt"}, {3, "Zelk_ChrSP.txt"}};
  // The time 937225965 is Sep 13 1999 12:32:45 in UTC. Only the low 16 bits of the ident reach the
  // file, as six hex digits: 0x00038012 becomes 008012. The value is signed, so -5 stays -5.
  fake_orvan::script().records = {Record(937225965, 0x00038012, -5)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Starts a new log for each kind, so the call list and downloads[0] belong to this pass.
    fake_orvan::log() = fake_orvan::Log();
    ASSERT_EQ(zelkmb::TransferData(4, 17, c.kind), 1);
    EXPECT_EQ(ReadFile(dir_->file(c.file)),
              "   0 " + kBar + " Mon Sep 13 12:32:45 1999 " + kBar + " 008012 " + kBar + " -5\r\n");
    // The order matters: the channel functions are lent before the download uses the line, and the
    // array is freed once, after it.
    EXPECT_EQ(fake_orvan::log().calls, (std::vector<std::string>{"OrvanSetAlternateCommAPISet",
                                                                 "OrvanDownloadDB", "OrvanFree"}));
    ASSERT_EQ(fake_orvan::log().downloads.size(), 1u);
    const fake_orvan::DownloadCall& d = fake_orvan::log().downloads[0];
    EXPECT_EQ(d.handle, 4u);
    EXPECT_EQ(d.deviceType, 0);
    EXPECT_EQ(d.station, 17u);
    EXPECT_EQ(d.rtuByte, 0u);
    EXPECT_EQ(d.firstTable, c.kind);
    EXPECT_EQ(d.osVersion, 0u);
    EXPECT_EQ(d.mode, ORVAN_DB_ALL_TABLES);
    EXPECT_EQ(d.since, 0u);
    EXPECT_FALSE(d.callback);
    EXPECT_EQ(d.checkCarrier, 0);
  }
  EXPECT_TRUE(ui_.events().empty());
  // The device stays set to the last transfer's channel after the call has returned.
  EXPECT_EQ(zelkmb::CurrentDevice(), 4);
}

TEST_F(HistoryTransfer, LendsTheDriverChannelFunctionsInOrder) {
  ASSERT_EQ(zelkmb::TransferData(2, 1, 1), 1);
  ASSERT_EQ(fake_orvan::log().sets.size(), 1u);
  const AlternateCommApiSet& set = fake_orvan::log().sets[0];
  EXPECT_EQ(set.dwSize, sizeof(AlternateCommApiSet));
  // Four pointers take 32 bytes in a 64-bit build and 16 in a 32-bit one; the size field, with its
  // padding, adds 8 or 4.
  EXPECT_EQ(set.dwSize, sizeof(void*) == 8 ? 40u : 20u);
  EXPECT_EQ(set.pfnReadFile, kTestChannel.read);
  EXPECT_EQ(set.pfnWriteFile, kTestChannel.write);
  EXPECT_EQ(set.pfnPurgeComm, kTestChannel.purge);
  EXPECT_EQ(set.pfnGetCommModemStatus, kTestChannel.status);
}

TEST_F(HistoryTransfer, OneLinePerRecordInTheOrderReceived) {
  // The second ident has no high part and still prints as 008001. The value 65535 must come out
  // positive, which a cut to signed 16 bits would turn into -1.
  fake_orvan::script().records = {Record(937225965, 0x00030100, 1), Record(937225966, 0x8001, 0),
                                  Record(937225967, 0x00048201, 65535)};
  ASSERT_EQ(zelkmb::TransferData(0, 1, 1), 1);
  EXPECT_EQ(ReadFile(dir_->file("Zelk_ChrDG.txt")),
            "   0 " + kBar + " Mon Sep 13 12:32:45 1999 " + kBar + " 000100 " + kBar + " 1\r\n" +
                "   1 " + kBar + " Mon Sep 13 12:32:46 1999 " + kBar + " 008001 " + kBar +
                " 0\r\n" + "   2 " + kBar + " Mon Sep 13 12:32:47 1999 " + kBar + " 008201 " +
                kBar + " 65535\r\n");
}

TEST_F(HistoryTransfer, NoRecordsGiveAnEmptyFileInPlaceOfTheOldOne) {
  // The old file shows that an empty result replaces earlier contents instead of skipping the
  // write.
  WriteFile(dir_->file("Zelk_ChrAN.txt"), "old contents\r\n");
  ASSERT_EQ(zelkmb::TransferData(0, 1, 2), 1);
  EXPECT_EQ(ReadFile(dir_->file("Zelk_ChrAN.txt")), "");
  EXPECT_EQ(DirectoryNames(dir_->path()), std::vector<std::string>{"Zelk_ChrAN.txt"});
}

TEST_F(HistoryTransfer, KindOutsideOneToThreeShowsMessage21AndCallsNothing) {
  for (std::int32_t kind : {4, 0, -1}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(zelkmb::TransferData(6, 1, kind), 0);
  }
  EXPECT_TRUE(fake_orvan::log().calls.empty());
  EXPECT_EQ(ui_.texts(),
            std::vector<std::string>(3, "Data Transfert Type Error. (#21) : Invalid Parameter"));
  EXPECT_EQ(ui_.events()[0].caption, "Zelk Driver");
  EXPECT_EQ(ui_.events()[0].style, plat::kMbOk | plat::kMbIconExclamation);
  // Channel 6 must not be stored: the kind is checked before the current device changes.
  EXPECT_EQ(zelkmb::CurrentDevice(), zelkmb::kNoDevice);
  EXPECT_TRUE(DirectoryNames(dir_->path()).empty());
}

TEST_F(HistoryTransfer, FailedDownloadBeepsShowsMessage23AndLeavesTheOldFile) {
  const std::string old = "   0 " + kBar + " an earlier upload\r\n";
  WriteFile(dir_->file("Zelk_ChrDG.txt"), old);
  // With this result the fake hands out no array, so there is nothing to format or free.
  fake_orvan::script().downloadResult = 0;
  EXPECT_EQ(zelkmb::TransferData(3, 1, 1), 0);
  ExpectFailureSignal(ui_, "Data UpLoading Impossible. (#23) ");
  EXPECT_EQ(ReadFile(dir_->file("Zelk_ChrDG.txt")), old);
  EXPECT_EQ(DirectoryNames(dir_->path()), std::vector<std::string>{"Zelk_ChrDG.txt"});
}

// Uploads twice, sets the same path again and uploads once more. Each run uses a different ident
// and value, so the file shows which run wrote it: only the third record remains, numbered 0.
TEST_F(HistoryTransfer, SameDirectoryAgainWritesToItAgain) {
  fake_orvan::script().records = {Record(937225965, 1, 1)};
  ASSERT_EQ(zelkmb::TransferData(0, 1, 1), 1);
  fake_orvan::script().records = {Record(937225965, 2, 2)};
  ASSERT_EQ(zelkmb::TransferData(0, 1, 1), 1);
  zelkmb::SetPath(dir_->path().c_str());
  fake_orvan::script().records = {Record(937225965, 3, 3)};
  ASSERT_EQ(zelkmb::TransferData(0, 1, 1), 1);
  EXPECT_EQ(DirectoryNames(dir_->path()), std::vector<std::string>{"Zelk_ChrDG.txt"});
  EXPECT_EQ(ReadFile(dir_->file("Zelk_ChrDG.txt")),
            "   0 " + kBar + " Mon Sep 13 12:32:45 1999 " + kBar + " 000003 " + kBar + " 3\r\n");
}

}  // namespace
}  // namespace zelkmb_test
