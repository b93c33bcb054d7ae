// The diagnostic log: line format, levels and modes, the log path, the mutex rule, the session
// banner at load.
#include "library/diagnostic_log.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "library/shared_section.h"
#include "orvan.h"
#include "orvan_test_support.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/sync.h"
#include "platform/testing/virtual_clock.h"

namespace orvan_test {
namespace {

// Drives the log call and the exported setters against a scratch file and the captured debugger
// output, then compares both with lines dated from a virtual clock. DiagnosticLogTest fixes the
// date, points the library at a file named after the test and supplies the line builders; the
// mode-sequence and held-mutex fixtures build on it. The filename is set before the mode is
// raised, because an accepted rise writes its banner to the path stored at that moment. The load
// tests use a separate fixture that reloads the library from a scratch current directory, since
// the default path is derived from there.
const char kErrorsBanner[] = "---   Orvan Diagnostic Mode = 'Show Errors & Warnings' ---";
const char kDebugBanner[] = "---   Orvan Diagnostic Mode = 'Show Debug Messages' ---";

class DiagnosticLogTest : public OrvanTest {
 protected:
  void SetUp() override {
    OrvanTest::SetUp();
    clock_.setTime(926324000);  // a fixed date for every line
    plat::setClock(&clock_);
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      // A slash would be taken for a directory separator: "ModesOnlyRise/3" becomes
      // "ModesOnlyRise_3", which also gives each parameter its own log.
      if (c == '/') c = '_';  // parameterised tests: "Name/3"
    }
    path_ = ScratchFile(name + ".log");
    ASSERT_EQ(OrvanSetDiagnosticFilename(path_.c_str()), 1);
    // Tests count debugger lines from zero, so anything captured during set-up has to go first.
    ui_.clear();
  }
  // A line as the file holds it.
  std::string FileLine(const std::string& message) {
    // The date has no newline of its own, so the line end is added here: CR LF in the file, a bare
    // LF on the debugger output.
    return plat::ctimeText(clock_.now()) + " : " + message + "\r\n";
  }
  // A line as the debugger output gets it.
  std::string DebugLine(const std::string& message) {
    return plat::ctimeText(clock_.now()) + " : " + message + "\n";
  }
  std::string Log() { return ReadWholeFile(path_); }

  plat::VirtualClock clock_;
  std::string path_;
};

TEST_F(DiagnosticLogTest, LineFormatInTheFileAndOnTheDebuggerOutput) {
  ASSERT_EQ(OrvanSetDiagnosticMode(1), 1);
  orvan::LogDiagnostic(orvan::kLogErrors, "Modbus : No answer from device (%d retries)", 6);
  const std::string date = plat::ctimeText(clock_.now());
  ASSERT_EQ(date.size(), 24u) << date;
  EXPECT_EQ(Log(),
            FileLine(kErrorsBanner) + FileLine("Modbus : No answer from device (6 retries)"));
  // Index 0 is the banner written by the mode change, so the logged message is at index 1.
  const std::vector<std::string> debug = ui_.debugLines();
  ASSERT_EQ(debug.size(), 2u);
  EXPECT_EQ(debug[1], DebugLine("Modbus : No answer from device (6 retries)"));
}

// Mode 1 lets kLogErrors through and drops kLogDebug from both outputs. The two debugger lines are
// therefore the banner and "warning 2".
TEST_F(DiagnosticLogTest, LevelsAboveTheModeAreDropped) {
  ASSERT_EQ(OrvanSetDiagnosticMode(1), 1);
  orvan::LogDiagnostic(orvan::kLogDebug, "detail %d", 1);
  orvan::LogDiagnostic(orvan::kLogErrors, "warning %d", 2);
  EXPECT_EQ(Log(), FileLine(kErrorsBanner) + FileLine("warning 2"));
  EXPECT_EQ(ui_.debugLines().size(), 2u);
}

// The first two calls run in the mode the library starts with, the last one after 0 has been set
// explicitly. Setting 0 succeeds but writes no banner, so even the setter leaves the file
// uncreated.
TEST_F(DiagnosticLogTest, ModeZeroNeverCreatesTheFile) {
  orvan::LogDiagnostic(orvan::kLogErrors, "error");
  orvan::LogDiagnostic(orvan::kLogDebug, "debug");
  ASSERT_EQ(OrvanSetDiagnosticMode(0), 1);
  orvan::LogDiagnostic(orvan::kLogErrors, "error");
  EXPECT_FALSE(FileExists(path_));
  EXPECT_TRUE(ui_.debugLines().empty());
}

TEST_F(DiagnosticLogTest, OverLongMessageIsCutAtTheBuffer) {
  ASSERT_EQ(OrvanSetDiagnosticMode(2), 1);
  const std::string longText(2000, 'a');
  orvan::LogDiagnostic(orvan::kLogErrors, "%s%s", longText.c_str(), "tail");
  // Of the 2000 characters 495 survive and "tail" is lost entirely. With the 24-character date and
  // the 3-character separator that makes 522 characters, and the line end still follows the cut
  // text.
  EXPECT_EQ(Log(), FileLine(kDebugBanner) + FileLine(std::string(495, 'a')));
}

TEST_F(DiagnosticLogTest, NewlinesInAMessageAreWrittenAsInATextFile) {
  ASSERT_EQ(OrvanSetDiagnosticMode(2), 1);
  orvan::LogDiagnostic(orvan::kLogDebug, "WSAStartup failed with error %d\n", 10091);
  // The message's own LF becomes CR LF and the line's usual ending is still added, so a message
  // that ends in a newline leaves an empty line in the file.
  EXPECT_EQ(Log(), FileLine(kDebugBanner) + plat::ctimeText(clock_.now()) +
                       " : WSAStartup failed with error 10091\r\n\r\n");
}

TEST_F(DiagnosticLogTest, FileThatCannotBeOpenedIsSkipped) {
  const std::string missingDir =
      ScratchDirectory() + plat::pathSeparator() + "no-such-dir" + plat::pathSeparator() + "x.log";
  // The setter accepts a path in a missing directory because it does not open the file; the
  // failure first matters when a line is written, and then the debugger output still gets it.
  ASSERT_EQ(OrvanSetDiagnosticFilename(missingDir.c_str()), 1);
  ASSERT_EQ(OrvanSetDiagnosticMode(1), 1);
  orvan::LogDiagnostic(orvan::kLogErrors, "lost for the file");
  EXPECT_FALSE(FileExists(missingDir));
  ASSERT_EQ(ui_.debugLines().size(), 2u);
  EXPECT_EQ(ui_.debugLines()[1], DebugLine("lost for the file"));
}

// A failing operation logs and then returns its error: writing the line (opening the file,
// creating the log mutex) must leave the caller's last-error value as it was, also when the file
// cannot be opened.
TEST_F(DiagnosticLogTest, WritingALineKeepsTheCallersLastError) {
  ASSERT_EQ(OrvanSetDiagnosticMode(1), 1);
  const std::string missingDir =
      ScratchDirectory() + plat::pathSeparator() + "no-such-dir" + plat::pathSeparator() + "x.log";
  for (const std::string& target : {path_, missingDir}) {
    ASSERT_EQ(OrvanSetDiagnosticFilename(target.c_str()), 1);
    // Set after the filename call, so that LogDiagnostic is the one library call between storing
    // the value and reading it back.
    plat::setLastError(ORVAN_E_ILLEGAL_DATA_ADDRESS);
    orvan::LogDiagnostic(orvan::kLogErrors, "read failed");
    EXPECT_EQ(plat::getLastError(), ORVAN_E_ILLEGAL_DATA_ADDRESS) << target;
  }
  // Shows that the first pass really wrote to the file, so the last error was also kept on the
  // path where opening succeeds.
  EXPECT_NE(Log().find("read failed"), std::string::npos);
}

// Mode changes, in sequence: the result, the last error and the banner each one writes.
struct ModeStep {
  int32_t mode;
  OrvanBool result;
  const char* banner;  // nullptr: nothing written
};

struct ModeSequence {
  const char* what;
  std::vector<ModeStep> steps;
  // Checked once after the last step; a refused step must leave the mode reached before it.
  int32_t finalMode;
};

class ModeSequenceTest : public DiagnosticLogTest,
                         public ::testing::WithParamInterface<ModeSequence> {};

TEST_P(ModeSequenceTest, ModesOnlyRise) {
  const ModeSequence& s = GetParam();
  std::string expected;
  for (const ModeStep& step : s.steps) {
    // Clears what an earlier step left, so a refusal has to set ORVAN_E_INVALID_ARGUMENT itself to
    // pass.
    plat::setLastError(0);
    EXPECT_EQ(OrvanSetDiagnosticMode(step.mode), step.result) << s.what << " mode " << step.mode;
    if (!step.result) {
      EXPECT_EQ(plat::getLastError(), ORVAN_E_INVALID_ARGUMENT) << step.mode;
    }
    // Banners add up in call order. For "2 after 1" the file must hold the errors banner followed
    // by the debug banner, while a refused step adds nothing.
    if (step.banner != nullptr) expected += FileLine(step.banner);
  }
  EXPECT_EQ(orvan::DiagnosticMode(), s.finalMode);
  EXPECT_EQ(Log(), expected) << s.what;
}

// The edges of the rule: repeating the current mode is accepted and writes its banner again, 0 is
// accepted while the mode is still 0 but refused after 2, and values outside 0 to 2 are refused
// from any mode tried here.
INSTANTIATE_TEST_SUITE_P(
    Table, ModeSequenceTest,
    ::testing::Values(ModeSequence{"1 after 2", {{2, 1, kDebugBanner}, {1, 0, nullptr}}, 2},
                      ModeSequence{"2 after 1", {{1, 1, kErrorsBanner}, {2, 1, kDebugBanner}}, 2},
                      ModeSequence{"0 at 0", {{0, 1, nullptr}}, 0},
                      ModeSequence{"3", {{3, 0, nullptr}}, 0},
                      ModeSequence{"-1", {{-1, 0, nullptr}}, 0},
                      ModeSequence{"1 twice", {{1, 1, kErrorsBanner}, {1, 1, kErrorsBanner}}, 1},
                      ModeSequence{"0 after 2", {{2, 1, kDebugBanner}, {0, 0, nullptr}}, 2},
                      ModeSequence{"3 after 1", {{1, 1, kErrorsBanner}, {3, 0, nullptr}}, 1}));

struct PathCase {
  const char* what;
  std::size_t length;  // of a path made of 'p' characters; 0 with null for a null pointer
  bool null;
  OrvanBool result;
};

class DiagnosticFilenameTest : public OrvanTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(DiagnosticFilenameTest, LengthRule) {
  const PathCase c = GetParam();
  const std::string before = "before.log";
  // A known path is stored first, so a refused call can be told from one that empties or truncates
  // the stored name.
  ASSERT_EQ(OrvanSetDiagnosticFilename(before.c_str()), 1);
  const std::string path(c.length, 'p');
  plat::setLastError(0x55);
  EXPECT_EQ(OrvanSetDiagnosticFilename(c.null ? nullptr : path.c_str()), c.result) << c.what;
  EXPECT_EQ(plat::getLastError(), 0x55u) << "no last error is set";
  const std::string stored = orvan::SharedSection().DiagnosticFilename;
  EXPECT_EQ(stored, c.result ? path : before) << c.what;
  // The empty and null cases have no name to look up, so "-" takes its place.
  EXPECT_FALSE(FileExists(path.empty() ? "-" : path)) << "the file is neither created nor opened";
}

// 259 characters is the longest path accepted and 260 the first refused; a refused path is not
// shortened to fit.
INSTANTIATE_TEST_SUITE_P(Table, DiagnosticFilenameTest,
                         ::testing::Values(PathCase{"259 characters", 259, false, 1},
                                           PathCase{"1 character", 1, false, 1},
                                           PathCase{"260 characters", 260, false, 0},
                                           PathCase{"4000 characters", 4000, false, 0},
                                           PathCase{"empty", 0, false, 0},
                                           PathCase{"null", 0, true, 0}));

// Another thread holds the log mutex for longer than the log waits.
class LogMutexHeld : public DiagnosticLogTest {
 protected:
  // The mode is raised before the thread starts, because the setter needs the same mutex and would
  // time out once it is held. The snapshot in before_ therefore contains the banner, and the
  // cleared debugger output does not.
  void SetUp() override {
    DiagnosticLogTest::SetUp();
    ASSERT_EQ(OrvanSetDiagnosticMode(1), 1);
    ui_.clear();
    before_ = Log();
    holder_ = std::thread([this] {
      plat::NamedMutex mutex(orvan::kLogMutexName);
      // A wait of 0 returns at once, and its result goes through the promise. SetUp blocks on
      // that, so no test body starts before the mutex is really held.
      held_.set_value(mutex.wait(0));
      release_.get_future().wait();
      // Released by the thread that acquired it, since a mutex belongs to its owning thread;
      // TearDown just gives the signal.
      mutex.release();
    });
    ASSERT_TRUE(held_.get_future().get());
  }
  void TearDown() override {
    // The signal must precede the join, or the holder would wait for it forever and the join would
    // never return.
    release_.set_value();
    holder_.join();
    DiagnosticLogTest::TearDown();
  }
  std::promise<bool> held_;
  std::promise<void> release_;
  std::thread holder_;
  std::string before_;
};

TEST_F(LogMutexHeld, LineSkipsTheFileButReachesTheDebugger) {
  const std::uint64_t sleptBefore = clock_.totalSlept();
  // The wait moves the virtual clock on by a minute, so a line built after the call would carry a
  // later date than the one logged.
  const std::string line = DebugLine("while held");  // dated before the wait
  orvan::LogDiagnostic(orvan::kLogErrors, "while held");
  EXPECT_GE(clock_.totalSlept() - sleptBefore, orvan::kLogMutexWaitMs) << "waited 60000 ms";
  EXPECT_EQ(Log(), before_) << "the file is not touched without the mutex";
  ASSERT_EQ(ui_.debugLines().size(), 1u);
  EXPECT_EQ(ui_.debugLines()[0], line);
}

// Unlike a log call, which carries on without the file, a setter that cannot get the mutex fails
// with kErrorTimeout and leaves the stored path, the mode and the file as they were.
TEST_F(LogMutexHeld, SettersChangeNothing) {
  const std::string stored = orvan::SharedSection().DiagnosticFilename;
  EXPECT_EQ(OrvanSetDiagnosticFilename("other.log"), 0);
  EXPECT_EQ(plat::getLastError(), plat::kErrorTimeout);
  EXPECT_EQ(std::string(orvan::SharedSection().DiagnosticFilename), stored);
  EXPECT_EQ(OrvanSetDiagnosticMode(2), 0);
  EXPECT_EQ(plat::getLastError(), plat::kErrorTimeout);
  EXPECT_EQ(orvan::DiagnosticMode(), 1);
  EXPECT_EQ(Log(), before_);
}

TEST_F(DiagnosticLogTest, ThreadsOfOneProcessWriteWholeLines) {
  ASSERT_EQ(OrvanSetDiagnosticMode(1), 1);
  const std::string banner = FileLine(kErrorsBanner);
  // On the test clock every waiting thread's sleep moves the one clock on, so the waits of the
  // others would add up to the 60000 ms limit: this test runs on the real clock.
  plat::setClock(nullptr);
  const int kThreads = 4, kLines = 50;
  const std::string filler(300, 'f');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &filler] {
      for (int i = 0; i < kLines; ++i) {
        orvan::LogDiagnostic(orvan::kLogErrors, "thread %d line %03d %s", t, i, filler.c_str());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  const std::string log = Log();
  ASSERT_EQ(log.compare(0, banner.size(), banner), 0);
  // Lines are dated when they are written: compare the rest.
  std::vector<int> next(kThreads, 0);
  const LogMessages split = SplitLog(log);
  EXPECT_EQ(split.malformed, std::vector<std::string>());
  EXPECT_EQ(split.banners, 1);
  for (const std::string& line : split.messages) {
    int t = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d", &t), 1) << line;
    // Guards the index into next, because the number was parsed from file text.
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    char message[400];
    std::snprintf(message, sizeof message, "thread %d line %03d %s", t, next[t]++, filler.c_str());
    EXPECT_EQ(line, message);
  }
  // The order check cannot notice lines missing from the end of a thread's run; the total of 4 *
  // 50 = 200 does.
  EXPECT_EQ(split.messages.size(), static_cast<std::size_t>(kThreads * kLines));
}

// The default log path and the session banner, set up when a process loads the library.
class LogSetUpAtLoad : public OrvanTest {
 protected:
  void SetUp() override {
    OrvanTest::SetUp();
    previous_ = plat::currentDirectory();
    dir_ = ScratchDirectory() + plat::pathSeparator() + "cwd";
    std::filesystem::create_directories(dir_);
    ASSERT_TRUE(plat::setCurrentDirectory(dir_));
    dir_ = plat::currentDirectory();  // as the system spells it
    path_ = dir_ + plat::pathSeparator() + "OrvanErr.txt";
    // With a file already there the load would write its banner, so each test starts without one.
    std::remove(path_.c_str());
  }
  void TearDown() override {
    // The current directory belongs to the whole process, so later tests would otherwise run in
    // the scratch directory.
    plat::setCurrentDirectory(previous_);
    OrvanTest::TearDown();
  }
  std::string previous_, dir_, path_;
};

TEST_F(LogSetUpAtLoad, FirstProcessSetsTheDefaultPathWithoutCreatingTheFile) {
  ReloadLibrary();
  EXPECT_EQ(std::string(orvan::SharedSection().DiagnosticFilename), path_);
  EXPECT_FALSE(FileExists(path_)) << "no banner into a file that does not exist";
}

TEST_F(LogSetUpAtLoad, BannerGoesIntoAnExistingFile) {
  { std::ofstream(path_, std::ios::binary) << "old\r\n"; }
  plat::VirtualClock clock;
  // The banner is dated during the load, so the clock must be installed before the reload.
  plat::ScopedClock use(clock);
  ReloadLibrary();
  const std::string banner = plat::ctimeText(clock.now()) +
                             " : ---------------- New Orvan Session -------------------------";
  EXPECT_EQ(ReadWholeFile(path_), "old\r\n" + banner + "\r\n");
  EXPECT_EQ(orvan::DiagnosticMode(), 0) << "the banner is written whatever the mode";

  ReloadLibraryKeepingSection();  // a later process finds the path set: no banner
  EXPECT_EQ(ReadWholeFile(path_), "old\r\n" + banner + "\r\n");
}

TEST_F(LogSetUpAtLoad, LaterProcessKeepsThePathItFinds) {
  // A relative path is stored as given, without the current directory in front, and the later load
  // leaves it alone.
  ASSERT_EQ(OrvanSetDiagnosticFilename("elsewhere.log"), 1);
  ReloadLibraryKeepingSection();
  EXPECT_EQ(std::string(orvan::SharedSection().DiagnosticFilename), "elsewhere.log");
}

}  // namespace
}  // namespace orvan_test
