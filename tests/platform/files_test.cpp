// Directories, temporary and module file names.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "platform/clock.h"
#include "platform/dynlib.h"

namespace {

// Exercises directory, file name and thread helpers against the real system. The file tests delete
// the files they create, and the directory test puts the old directory back, because both outlive
// a single test. Module names are checked through the running program itself. The thread test
// polls a counter, since a detached thread cannot be joined.
TEST(Files, TempFileNamesAreNewEmptyAndUnique) {
  std::string dir = plat::tempDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), plat::pathSeparator());
  std::set<std::string> names;
  for (int i = 0; i < 5; ++i) {
    std::string name = plat::tempFileName(dir, "zlkfile");
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(plat::fileExists(name)) << name;
    std::string base = name.substr(name.find_last_of("/\\") + 1);
    EXPECT_EQ(base.substr(0, 3), "zlk") << name;  // only three characters of the prefix
    names.insert(name);
  }
  // The set drops duplicates, so five entries prove five different names.
  EXPECT_EQ(names.size(), 5u);
  for (const std::string& n : names) {
    EXPECT_TRUE(plat::deleteFile(n));
    EXPECT_FALSE(plat::fileExists(n));
  }
  // This file was deleted in the loop above, so a second delete must report failure.
  EXPECT_FALSE(plat::deleteFile(*names.begin()));
}

TEST(Files, TempFileNameInMissingDirectoryFails) {
  EXPECT_TRUE(plat::tempFileName(plat::tempDirectory() + "no-such-dir-zelk", "abc").empty());
}

TEST(Files, CurrentDirectoryChanges) {
  std::string start = plat::currentDirectory();
  ASSERT_FALSE(start.empty());
  std::string temp = plat::tempDirectory();
  ASSERT_TRUE(plat::setCurrentDirectory(temp));
  std::string now = plat::currentDirectory();
  // The path went in with a closing separator, as tempDirectory gives it, but must come back
  // without one.
  EXPECT_NE(now.back(), plat::pathSeparator());
  // The current directory belongs to the whole process, so later tests depend on this step.
  EXPECT_TRUE(plat::setCurrentDirectory(start));
  EXPECT_EQ(plat::currentDirectory(), start);
  EXPECT_FALSE(plat::setCurrentDirectory(temp + "no-such-dir-zelk"));
}

TEST(Files, ModuleFileNameOfTheProgram) {
  std::string self = plat::moduleFileName(nullptr);
  EXPECT_NE(self.find("platform_tests"), std::string::npos) << self;
  plat::Module m = plat::moduleOfAddress(reinterpret_cast<const void*>(&plat::tempDirectory));
  EXPECT_EQ(plat::moduleFileName(m), self);  // the seam is linked into the program
}

TEST(Files, WindowsDirectoryAndProcessId) {
  EXPECT_FALSE(plat::windowsDirectory().empty());
  EXPECT_NE(plat::processId(), 0u);
}

void worker(void* p) {
  static_cast<std::atomic<int>*>(p)->fetch_add(1);
}

TEST(Files, DetachedThreadRuns) {
  std::atomic<int> ran{0};
  ASSERT_TRUE(plat::startDetachedThread(&worker, &ran));
  // Waits about 20 s at most. The thread writes to a local variable, so the test should not return
  // before the increment.
  for (int i = 0; i < 20000 && ran.load() == 0; ++i) plat::sleepMs(1);
  EXPECT_EQ(ran.load(), 1);
  EXPECT_FALSE(plat::startDetachedThread(nullptr, nullptr));
}

}  // namespace
