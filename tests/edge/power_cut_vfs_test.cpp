// The power-cut disk itself: the n-th operation and all after it fail, and after the cut each file
// and the directory are as synced, as written, or torn between the two by sector.
#include "power_cut_vfs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "test_files.h"

namespace edge_test {
namespace {

const std::string kA(1024, 'A');
const std::string kB(1024, 'B');

// A WAL's path, beside the database file the default VFS takes its permissions from.
std::string WalPath(const zelkmb_test::ScratchDirectory& dir, const std::string& name) {
  zelkmb_test::WriteFile(dir.file(name), "");
  return dir.file(name + "-wal");
}

// One file opened through the disk's VFS.
class DiskFile {
 public:
  DiskFile(const PowerCutDisk& disk, const std::string& path, int kind)
      : vfs_(sqlite3_vfs_find(disk.name().c_str())),
        f_(static_cast<sqlite3_file*>(sqlite3_malloc(vfs_->szOsFile))) {
    std::memset(f_, 0, static_cast<std::size_t>(vfs_->szOsFile));
    rc_ = vfs_->xOpen(vfs_, path.c_str(), f_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | kind,
                      nullptr);
  }
  ~DiskFile() {
    if (f_->pMethods) f_->pMethods->xClose(f_);
    sqlite3_free(f_);
  }
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;
  int openResult() const { return rc_; }
  int write(const std::string& bytes, sqlite3_int64 at) {
    return f_->pMethods->xWrite(f_, bytes.data(), static_cast<int>(bytes.size()), at);
  }
  int sync() { return f_->pMethods->xSync(f_, SQLITE_SYNC_NORMAL); }
  int read(char* out, int n) { return f_->pMethods->xRead(f_, out, n, 0); }

 private:
  sqlite3_vfs* vfs_;
  sqlite3_file* f_;
  int rc_ = SQLITE_OK;
};

struct AfterCutCase {
  const char* name;
  // What runs before the cut, on the file path (through the disk).
  std::function<void(const PowerCutDisk&, const std::string& path)> before;
  double reached;        // the chance each unsynced change reached the disk
  std::string expected;  // the file's bytes after the cut; "<missing>": gone
};

void WrittenSyncedThenOverwritten(const PowerCutDisk& disk, const std::string& path) {
  DiskFile wal(disk, path, SQLITE_OPEN_WAL);
  ASSERT_EQ(wal.openResult(), SQLITE_OK);
  ASSERT_EQ(wal.write(kA, 0), SQLITE_OK);
  ASSERT_EQ(wal.sync(), SQLITE_OK);
  ASSERT_EQ(wal.write(kB, 512), SQLITE_OK);
}

void DatabaseCreatedAndSynced(const PowerCutDisk& disk, const std::string& path) {
  DiskFile db(disk, path, SQLITE_OPEN_MAIN_DB);
  ASSERT_EQ(db.openResult(), SQLITE_OK);
  ASSERT_EQ(db.write(kA, 0), SQLITE_OK);
  ASSERT_EQ(db.sync(), SQLITE_OK);
}

// A synced file deleted, with or without the directory synced after it.
void SyncedThenDeleted(const PowerCutDisk& disk, const std::string& path, int syncDirectory) {
  WrittenSyncedThenOverwritten(disk, path);
  sqlite3_vfs* vfs = sqlite3_vfs_find(disk.name().c_str());
  ASSERT_EQ(vfs->xDelete(vfs, path.c_str(), syncDirectory), SQLITE_OK);
}

std::vector<AfterCutCase> Cases() {
  const std::string written = std::string(512, 'A') + kB;
  auto deleted = [](const PowerCutDisk& d, const std::string& p) { SyncedThenDeleted(d, p, 0); };
  auto deletedAndSynced = [](const PowerCutDisk& d, const std::string& p) {
    SyncedThenDeleted(d, p, 1);
  };
  return {
      {"UnsyncedWriteLost", WrittenSyncedThenOverwritten, kSyncedOnly, kA},
      {"UnsyncedWriteKept", WrittenSyncedThenOverwritten, kEverythingWritten, written},
      // The default VFS syncs the directory at a new WAL's first sync, not a database's.
      {"NewDatabaseWithoutADirectorySyncGone", DatabaseCreatedAndSynced, kSyncedOnly, "<missing>"},
      {"DeleteWithoutADirectorySyncUndone", deleted, kSyncedOnly, kA},
      {"DeleteWithoutADirectorySyncKept", deleted, kEverythingWritten, "<missing>"},
      {"DeleteWithADirectorySyncKept", deletedAndSynced, kSyncedOnly, "<missing>"},
  };
}

void PrintTo(const AfterCutCase& c, std::ostream* out) {
  *out << c.name;
}

class PowerCutDiskTest : public ::testing::TestWithParam<AfterCutCase> {
 protected:
  zelkmb_test::ScratchDirectory dir_{"edge-power-cut"};
  PowerCutDisk disk_{"edge-test-power-cut"};
};

TEST_P(PowerCutDiskTest, TheFileAfterTheCutIsWhatTheDiskHeld) {
  const std::string path = WalPath(dir_, "f");
  ASSERT_NO_FATAL_FAILURE(GetParam().before(disk_, path));
  disk_.cutAt(disk_.operations() + 1);
  std::string why;
  ASSERT_TRUE(disk_.restore(GetParam().reached, 1, &why)) << why;
  EXPECT_EQ(zelkmb_test::ReadFile(path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PowerCutDiskTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<AfterCutCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(PowerCutDiskCountTest, TheNthOperationAndEveryOneAfterItFail) {
  zelkmb_test::ScratchDirectory dir("edge-power-cut");
  PowerCutDisk disk("edge-test-power-count");
  disk.cutAt(4);
  {
    DiskFile wal(disk, WalPath(dir, "f"), SQLITE_OPEN_WAL);  // 1: the creation
    ASSERT_EQ(wal.openResult(), SQLITE_OK);
    EXPECT_EQ(wal.write(kA, 0), SQLITE_OK);  // 2
    EXPECT_EQ(wal.sync(), SQLITE_OK);        // 3
    EXPECT_FALSE(disk.powerLost());
    EXPECT_EQ(wal.write(kB, 0), SQLITE_IOERR_WRITE);  // 4: the cut
    EXPECT_TRUE(disk.powerLost());
    EXPECT_EQ(wal.sync(), SQLITE_IOERR_FSYNC);
    char byte = 0;
    EXPECT_EQ(wal.read(&byte, 1), SQLITE_IOERR_READ);
    DiskFile other(disk, WalPath(dir, "g"), SQLITE_OPEN_WAL);
    EXPECT_EQ(other.openResult(), SQLITE_CANTOPEN);
    EXPECT_EQ(disk.operations(), 4u);
  }
  std::string why;
  ASSERT_TRUE(disk.restore(kSyncedOnly, 1, &why)) << why;
  EXPECT_EQ(zelkmb_test::ReadFile(dir.file("f-wal")), kA);
  EXPECT_FALSE(disk.powerLost());
  EXPECT_EQ(disk.operations(), 0u);
}

// A write over sectors 1..2 of a two-sector synced file: sector 0 stays A, sector 1 is A or B,
// sector 2 is B or not there, each seed choosing; the seeds together show more than one outcome.
TEST(PowerCutDiskTornTest, EachSectorOfAnUnsyncedWriteIsOldOrNew) {
  zelkmb_test::ScratchDirectory dir("edge-power-cut");
  PowerCutDisk disk("edge-test-power-torn");
  std::set<std::string> outcomes;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    const std::string path = WalPath(dir, "f" + std::to_string(seed));
    ASSERT_NO_FATAL_FAILURE(WrittenSyncedThenOverwritten(disk, path));
    std::string why;
    ASSERT_TRUE(disk.restore(0.5, seed, &why)) << why;
    const std::string bytes = zelkmb_test::ReadFile(path);
    ASSERT_TRUE(bytes.size() == 1024 || bytes.size() == 1536) << "seed " << seed;
    EXPECT_EQ(bytes.substr(0, 512), std::string(512, 'A')) << "seed " << seed;
    const std::string second = bytes.substr(512, 512);
    EXPECT_TRUE(second == std::string(512, 'A') || second == std::string(512, 'B'))
        << "seed " << seed;
    if (bytes.size() == 1536) {
      EXPECT_EQ(bytes.substr(1024), std::string(512, 'B')) << "seed " << seed;
    }
    outcomes.insert(bytes);
  }
  EXPECT_GE(outcomes.size(), 3u);
}

}  // namespace
}  // namespace edge_test
