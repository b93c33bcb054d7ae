// Where the upload files go and what happens when they cannot be written: at most 79 characters
// of path, and never a file cut short or written elsewhere.
#include "upload_file.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "alarm_transfer.h"
#include "bridge_fixture.h"
#include "condition_wait.h"
#include "history_transfer.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/serial.h"
#include "process_state.h"

namespace zelkmb_test {
namespace {

using UploadFiles = BridgeTest;

// One row per upload: the file it writes, the exact text expected when it fails, and a call that
// returns 1 on success and 0 on failure. The tests loop over these rows so that both transfers are
// held to the same rules.
struct Upload {
  const char* file;
  const char* failure;
  std::function<std::int32_t()> run;
};

// Both names have 14 characters, so with the separator each adds 15 to the directory's length. The
// length arithmetic in the path tests relies on this; a name of another length would need its own
// limit.
const Upload kUploads[] = {
    {"Zelk_ChrDG.txt", "Data UpLoading Impossible. (#23) ",
     [] { return zelkmb::TransferData(0, 1, 1); }},
    {"Zelk_Alarm.txt", "Data UpLoading Impossible. (#25) ",
     [] { return zelkmb::TransferAlarme(0, 1); }},
};

// A directory under `base` whose path has exactly `length` characters; empty when base is too
// long for it.
std::string DirectoryOfLength(const std::string& base, std::size_t length) {
  // The base and one separator come first, and the rest is filled with 'd'. For a base of 20
  // characters and a length of 64, fixed is 21 and 43 letters follow: 20 + 1 + 43 = 64.
  const std::size_t fixed = base.size() + 1;
  // At least one letter must follow the separator, so a length equal to fixed is refused too.
  if (length <= fixed) return std::string();
  const std::string path = base + plat::pathSeparator() + std::string(length - fixed, 'd');
  std::filesystem::create_directories(path);
  return path;
}

TEST(UploadPath, DirectorySeparatorAndNameUpTo79Characters) {
  std::string path = "unchanged";
  const std::string sep(1, plat::pathSeparator());
  EXPECT_TRUE(zelkmb::UploadPath("", "Zelk_ChrDG.txt", &path));
  EXPECT_EQ(path, sep + "Zelk_ChrDG.txt");  // the root, as with no directory set
  // 64 + 1 + 14 = 79, the longest path accepted; one more letter in the directory makes 80.
  EXPECT_TRUE(zelkmb::UploadPath(std::string(64, 'a'), "Zelk_ChrDG.txt", &path));
  EXPECT_EQ(path.size(), 79u);
  // Set again because the accepted calls overwrote it; the last check then shows that a refusal
  // leaves the caller's string untouched.
  path = "unchanged";
  EXPECT_FALSE(zelkmb::UploadPath(std::string(65, 'a'), "Zelk_ChrDG.txt", &path));
  EXPECT_FALSE(zelkmb::UploadPath(std::string(1000, 'a'), "Zelk_Alarm.txt", &path));
  EXPECT_EQ(path, "unchanged");
}

TEST_F(UploadFiles, PathOf79CharactersIsWrittenAnd80IsRefusedBeforeAnyExchange) {
  for (const Upload& u : kUploads) {
    SCOPED_TRACE(u.file);
    // The two directories differ by one character, so the full paths are 79 and 80 long, one on
    // each side of the limit.
    const std::string fits = DirectoryOfLength(dir_->path(), 79 - 15);
    const std::string over = DirectoryOfLength(dir_->path(), 80 - 15);
    if (fits.empty()) GTEST_SKIP() << "temporary directory too long: " << dir_->path();
    fake_orvan::reset();
    zelkmb::SetPath(fits.c_str());
    EXPECT_EQ(u.run(), 1);
    const std::vector<std::string> written = DirectoryNames(fits);
    // Searched for rather than compared with the whole list, since both rows use the same
    // directory and the second pass also finds the first pass's file there.
    EXPECT_NE(std::find(written.begin(), written.end(), u.file), written.end());

    // Clears the calls logged by the successful run, otherwise the check for an empty log below
    // would fail.
    fake_orvan::reset();
    // A fresh recorder per run keeps this failure's signals apart from those of other runs. The
    // sink is a pointer to a local, so the fixture's recorder must be put back before this one
    // goes out of scope.
    UiRecorder ui;
    plat::setUiSink(&ui);
    zelkmb::SetPath(over.c_str());
    EXPECT_EQ(u.run(), 0);
    plat::setUiSink(&ui_);
    ExpectFailureSignal(ui, u.failure);
    EXPECT_TRUE(fake_orvan::log().calls.empty()) << "nothing asked of the RTU";
    EXPECT_TRUE(DirectoryNames(over).empty());
  }
}

TEST_F(UploadFiles, OverlongDirectoryTextIsKeptWholeAndRefusedByTheTransfers) {
  // Far beyond the 79 characters allowed, to show that setting the directory neither cuts nor
  // rejects it; only the transfers refuse.
  const std::string text(300, 'p');
  EXPECT_EQ(zelkmb::SetPath(text.c_str()), 1);
  EXPECT_EQ(zelkmb::OutputPath(), text);
  for (const Upload& u : kUploads) {
    SCOPED_TRACE(u.file);
    EXPECT_EQ(u.run(), 0);
  }
  EXPECT_TRUE(fake_orvan::log().calls.empty());
  // The overload with an error code is needed because a single name of 300 characters can make the
  // query itself fail, and the plain overload would throw.
  std::error_code error;
  EXPECT_FALSE(std::filesystem::exists(text, error));
}

TEST_F(UploadFiles, MissingDirectoryFailsWithTheMessageAndReleasesTheRecords) {
  fake_orvan::script().records = {Record(1, 2, 3)};
  fake_orvan::script().alerts = {Alert(1, 2, 0, 0, "A")};
  // The path is only named here, never created, and the checks at the end confirm that the
  // transfers do not create it either.
  const std::string missing = dir_->file("missing");
  zelkmb::SetPath(missing.c_str());
  for (const Upload& u : kUploads) {
    SCOPED_TRACE(u.file);
    UiRecorder ui;
    plat::setUiSink(&ui);
    EXPECT_EQ(u.run(), 0);
    plat::setUiSink(&ui_);
    ExpectFailureSignal(ui, u.failure);
    // Checked after each row, so that one transfer's unreleased array cannot be hidden by the
    // other.
    EXPECT_EQ(fake_orvan::log().arraysOut, 0);
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_TRUE(DirectoryNames(dir_->path()).empty());
}

TEST_F(UploadFiles, FileThatCannotBeReplacedStaysAsItWasWithNoTemporaryLeft) {
  // A directory in the file's place: the new file cannot take that name.
  fake_orvan::script().records = {Record(1, 2, 3)};
  fake_orvan::script().alerts = {Alert(1, 2, 0, 0, "A")};
  for (const Upload& u : kUploads) {
    SCOPED_TRACE(u.file);
    std::filesystem::create_directory(dir_->file(u.file));
    // A file inside makes the directory non-empty, so it cannot be replaced by a rename or by
    // removing an empty directory first. Its content also shows that nothing below was touched.
    WriteFile(dir_->file(u.file) + plat::pathSeparator() + "inside", "kept");
    UiRecorder ui;
    plat::setUiSink(&ui);
    EXPECT_EQ(u.run(), 0);
    plat::setUiSink(&ui_);
    ExpectFailureSignal(ui, u.failure);
    EXPECT_EQ(ReadFile(dir_->file(u.file) + plat::pathSeparator() + "inside"), "kept");
  }
  // An exact comparison: any leftover temporary file would appear as a third name. The order
  // matters, and it is by name although the Zelk_ChrDG.txt directory is created first.
  EXPECT_EQ(DirectoryNames(dir_->path()),
            (std::vector<std::string>{"Zelk_Alarm.txt", "Zelk_ChrDG.txt"}));
}

TEST_F(UploadFiles, NewFileReplacesALongerOldOneWhole) {
  // The new line has only 27 bytes. Writing over the old file without cutting it would leave 4973
  // old bytes behind, which the exact comparison below would catch.
  WriteFile(dir_->file("Zelk_Alarm.txt"), std::string(5000, 'o'));
  fake_orvan::script().alerts = {Alert(0, 0, 0, 0, "NEW")};
  ASSERT_EQ(zelkmb::TransferAlarme(0, 1), 1);
  EXPECT_EQ(ReadFile(dir_->file("Zelk_Alarm.txt")), "    0 | 00 | 0 | 0 | NEW \r\n");
  EXPECT_EQ(DirectoryNames(dir_->path()), std::vector<std::string>{"Zelk_Alarm.txt"});
}

// A name the temporary files of a process with this id get.
std::string TemporaryOf(const char* prefix, std::uint32_t pid, int n) {
  char name[64];
  std::snprintf(name, sizeof name, "%s-%X-%X.TMP", prefix, static_cast<unsigned>(pid), n);
  return name;
}

// No process has this id (above every system's largest).
constexpr std::uint32_t kGonePid = 0x7FFFFFF0u;

// What a killed writer left beside the file is removed by the next write of its kind; the
// temporary files of a running process, those of other kinds and other names stay.
TEST_F(UploadFiles, LeftoversOfAGoneWriterAreRemovedOthersStay) {
  fake_orvan::script().alerts = {Alert(0, 0, 0, 0, "NEW")};
  const std::vector<std::string> kept = {TemporaryOf("Zmb", plat::processId(), 2),
                                         TemporaryOf("Orv", kGonePid, 3), "ZmbA1B2.TMP",
                                         "Zmb-XYZ-1.TMP"};
  for (const std::string& name : kept) WriteFile(dir_->file(name), "x");
  WriteFile(dir_->file(TemporaryOf("Zmb", kGonePid, 1)), "left by a killed writer");
  WriteFile(dir_->file(TemporaryOf("Zmb", kGonePid, 0xBEEF)), "another");
  ASSERT_EQ(zelkmb::TransferAlarme(0, 1), 1);
  std::vector<std::string> expected = kept;
  expected.push_back("Zelk_Alarm.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(DirectoryNames(dir_->path()), expected);
}

// The upload temporary files in dir that a process other than this one made.
std::vector<std::string> OthersTemporaryFiles(const std::string& dir) {
  const std::string own = TemporaryOf("Zmb", plat::processId(), 0);
  const std::string ownStem = own.substr(0, own.rfind('-') + 1);
  std::vector<std::string> found;
  for (const std::string& name : DirectoryNames(dir)) {
    const bool temporary = name.compare(0, 3, "Zmb") == 0 && name.size() > 4 &&
                           name.compare(name.size() - 4, 4, ".TMP") == 0;
    if (temporary && name.compare(0, ownStem.size(), ownStem) != 0) found.push_back(name);
  }
  return found;
}

// A process writing the upload file again and again is killed at a random point, 20 times: the
// file is each time a whole one of its writes, and the next write removes what it left.
TEST_F(UploadFiles, AKilledWritersTemporaryFileIsRemovedByTheNextWrite) {
  std::string helper =
      plat::moduleFileName(plat::moduleOfAddress(reinterpret_cast<const void*>(&TemporaryOf)));
  helper = helper.substr(0, helper.find_last_of("/\\") + 1) + UPLOAD_WRITER_HELPER_FILE;
  const std::string file = dir_->file("Zelk_Alarm.txt");
  std::mt19937 random(20270104);
  std::uniform_int_distribution<int> spins(0, 200000);
  int leftovers = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    plat::deleteFile(file);
    const plat::Handle child = plat::startProcess({helper, dir_->path()});
    ASSERT_NE(child, plat::kInvalidHandle);
    ASSERT_TRUE(test_support::WaitFor([&] { return plat::fileExists(file); }));
    for (int i = spins(random); i > 0; --i) std::this_thread::yield();
    plat::terminateProcess(child);
    int status = 0;
    EXPECT_TRUE(plat::waitForProcess(child, 120000, &status));
    plat::closeHandle(child);
    // One whole write: 4000 times the same line.
    const std::string left = ReadFile(file);
    const std::string line = left.substr(0, left.find('\n') + 1);
    std::string whole;
    for (int i = 0; i < 4000; ++i) whole += line;
    EXPECT_EQ(left, whole) << "not one whole write";
    if (!OthersTemporaryFiles(dir_->path()).empty()) ++leftovers;
    ASSERT_TRUE(zelkmb::WriteUploadFile(dir_->path(), file, "next\r\n"));
    EXPECT_EQ(OthersTemporaryFiles(dir_->path()), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(file), "next\r\n");
  }
  std::printf("[ figures  ] a temporary file left by the killed writer in %d of 20 rounds\n",
              leftovers);
}

#if !defined(_WIN32)
// A symbolic link in the upload's place: the file it leads to is written (in its own directory,
// with its mode), the link stays a link.
TEST_F(UploadFiles, WritesThroughASymbolicLinkAndKeepsTheFilesMode) {
  fake_orvan::script().records = {Record(1, 2, 3)};
  fake_orvan::script().alerts = {Alert(1, 2, 0, 0, "A")};
  namespace fs = std::filesystem;
  const fs::path elsewhere = fs::path(dir_->path()) / "elsewhere";
  fs::create_directory(elsewhere);
  for (const Upload& u : kUploads) {
    SCOPED_TRACE(u.file);
    const fs::path real = elsewhere / (std::string("real_") + u.file);
    WriteFile(real.string(), "old");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(fs::path("elsewhere") / real.filename(), dir_->file(u.file));
    ASSERT_EQ(u.run(), 1);
    EXPECT_TRUE(fs::is_symlink(dir_->file(u.file)));
    EXPECT_NE(ReadFile(real.string()), "old");
    EXPECT_EQ(ReadFile(dir_->file(u.file)), ReadFile(real.string()));
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A plain file keeps its mode too.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    fs::remove(dir_->file(u.file));
    fs::copy_file(real, dir_->file(u.file));
    fs::permissions(dir_->file(u.file),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    ASSERT_EQ(u.run(), 1);
    EXPECT_EQ(fs::status(dir_->file(u.file)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  }
  EXPECT_EQ(DirectoryNames(elsewhere.string()),
            (std::vector<std::string>{"real_Zelk_Alarm.txt", "real_Zelk_ChrDG.txt"}));
}
#endif

}  // namespace
}  // namespace zelkmb_test
