// The timestamp file's name and its lock: the setters, the default at load, the plain export,
// the lock's time-out and its lazy creation by racing threads.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "history/timestamp_file.h"
#include "orvan.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/sync.h"
#include "platform/testing/virtual_clock.h"
#include "timestamp_test_support.h"

namespace orvan_test {
namespace {

using TimestampNameTest = TimestampTest;

std::string Name() {
  EXPECT_TRUE(orvan::LockTimestampFile());
  // The name is copied into a string of its own while the lock is held, since another thread could
  // set a new one after the unlock.
  const std::string name = orvan::TimestampFileName();
  orvan::UnlockTimestampFile();
  return name;
}

TEST_F(TimestampNameTest, DefaultAtLoadIsTheCurrentDirectorysFile) {
  // Loading again puts the default name in place of any set earlier.
  ReloadLibrary();
  const std::string dir = plat::currentDirectory();
  EXPECT_EQ(Name(), dir + plat::pathSeparator() + "TimeStmp.dat");
}

TEST_F(TimestampNameTest, AnsiSetterTakesOneTo259Characters) {
  struct Case {
    std::size_t length;
    bool accepted;
  };
  // 259 characters and the terminating zero make 260, the largest size taken. The name is set back
  // to "before" in each round, so a refused call that still changed it would be noticed.
  for (const Case c : {Case{1, true}, Case{258, true}, Case{259, true}, Case{260, false},
                       Case{400, false}, Case{0, false}}) {
    ASSERT_EQ(OrvanSetTimeStampFilenameA("before"), 1);
    const std::string path(c.length, 'p');
    EXPECT_EQ(OrvanSetTimeStampFilenameA(path.c_str()), c.accepted ? 1 : 0) << c.length;
    EXPECT_EQ(Name(), c.accepted ? path : "before") << c.length;
  }
  EXPECT_EQ(OrvanSetTimeStampFilenameA(nullptr), 0);
  EXPECT_EQ(Name(), "before");
}

TEST_F(TimestampNameTest, PlainSetterIsTheAnsiOne) {
  const std::string path(259, 'q');
  EXPECT_EQ(OrvanSetTimeStampFilename(path.c_str()), 1);
  EXPECT_EQ(Name(), path);
  // The refused name has the same letters and is one longer, so a setter that cut it to 259 would
  // leave the right name; only the return value tells the two apart.
  EXPECT_EQ(OrvanSetTimeStampFilename(std::string(260, 'q').c_str()), 0);
  EXPECT_EQ(Name(), path);
}

TEST_F(TimestampNameTest, WideSetterConvertsOrFailsWithoutChange) {
  ASSERT_EQ(OrvanSetTimeStampFilenameA("before"), 1);
  const OrvanWChar accented[] = {'c', ':', '\\', 0xE9, 't', 0xE9, '.', 'd', 'a', 't', 0};
  EXPECT_EQ(OrvanSetTimeStampFilenameW(accented), 1);
  // Each 0xE9 becomes one byte in the ANSI code page, so the name keeps its length of ten
  // characters.
  EXPECT_EQ(Name(), "c:\\\xE9t\xE9.dat");

  ASSERT_EQ(OrvanSetTimeStampFilenameA("before"), 1);
  const OrvanWChar notAnsi[] = {'a', 0x4E2D, 'b', 0};  // a character the ANSI code page lacks
  // A value no call here would set by itself, so any change of the last error shows.
  plat::setLastError(12345);
  EXPECT_EQ(OrvanSetTimeStampFilenameW(notAnsi), 0);
  EXPECT_EQ(plat::getLastError(), 12345u) << "no last-error value on failure";
  EXPECT_EQ(Name(), "before");

  std::vector<OrvanWChar> longPath(260, 'w');
  longPath.push_back(0);
  EXPECT_EQ(OrvanSetTimeStampFilenameW(longPath.data()), 0);
  // Overwrites the last 'w' with the terminator, which turns the refused 260 characters into 259
  // in the same buffer.
  longPath[259] = 0;  // 259 characters
  EXPECT_EQ(OrvanSetTimeStampFilenameW(longPath.data()), 1);
  EXPECT_EQ(Name(), std::string(259, 'w'));
  const OrvanWChar empty[] = {0};
  EXPECT_EQ(OrvanSetTimeStampFilenameW(empty), 0);
  EXPECT_EQ(OrvanSetTimeStampFilenameW(nullptr), 0);
  EXPECT_EQ(Name(), std::string(259, 'w'));
}

// Another thread holds the file's mutex for the whole test (it sleeps on a condition variable,
// so the waiting thread has the processor to itself).
class HeldElsewhere {
 public:
  // Returns only after the thread has tried to take the file's mutex, so held() gives a final
  // answer from then on. The thread that takes the named mutex also releases it, as a mutex
  // belongs to its owning thread.
  HeldElsewhere() {
    holder_ = std::thread([this] {
      plat::NamedMutex mutex(orvan::kTimestampMutexName);
      std::unique_lock<std::mutex> lock(mutex_);
      held_ = mutex.wait(0) ? 1 : -1;
      changed_.notify_all();
      // Waiting gives up mutex_, which lets the constructor and held() go on while the named mutex
      // stays taken.
      changed_.wait(lock, [this] { return done_; });
      if (held_ == 1) mutex.release();
    });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return held_ != 0; });
  }
  ~HeldElsewhere() {
    {
      // done_ changes under mutex_, so the thread cannot miss the wake-up between testing it and
      // going to sleep. The join then keeps the members alive until the thread has finished with
      // them.
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    holder_.join();
  }
  bool held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_ == 1;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // 0 until the thread has tried, then 1 if it got the named mutex and -1 if not.
  int held_ = 0;
  bool done_ = false;
  std::thread holder_;
};

TEST_F(TimestampNameTest, WithoutTheMutexWithin60sNothingIsTouched) {
  const std::uint32_t values[] = {77};
  ASSERT_EQ(orvan::WriteTimestamps(1, 0, 1, 1, values), orvan::kOk);
  const std::string before = ReadWholeFile(path_);
  plat::VirtualClock clock;
  // The waits now count on the virtual clock, so the test can check a full minute of waiting
  // through totalSlept.
  plat::ScopedClock scoped(clock);
  {
    // The inner block ends this holder before the checks at the end, which need the mutex
    // themselves.
    HeldElsewhere other;
    ASSERT_TRUE(other.held());
    const std::uint64_t slept = clock.totalSlept();
    EXPECT_EQ(OrvanSetTimeStampFilenameA("elsewhere.dat"), 0);
    EXPECT_GE(clock.totalSlept() - slept, 60000u) << "waited the whole 60 s";
    const std::uint32_t other_values[] = {88, 99};
    EXPECT_NE(orvan::WriteTimestamps(2, 0, 1, 2, other_values), orvan::kOk);  // would add a key
    const ReadResult r = Read(1, 0, 1, 1, 5);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.values[0], 5u);
    // One line each for the setter, the write and the read.
    EXPECT_GE(LogLinesContaining("OrvanDriverFileMutex not obtained within 60000 ms"), 3);
  }
  EXPECT_EQ(ReadWholeFile(path_), before);
  EXPECT_EQ(Name(), path_);
  EXPECT_EQ(Read(1, 0, 1, 1).values[0], 77u);
}

TEST_F(TimestampNameTest, ThreadsRacingTheFirstUseShareOneMutex) {
  // Without this the mutex might already exist, and the threads would not race to create it.
  orvan::CloseTimestampFileMutex();  // the next use creates it
  constexpr int kThreads = 6;
  constexpr int kRounds = 100;
  std::atomic<int> ready{0};
  int counter = 0;  // guarded by the file's mutex alone
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // Each thread spins until all six have started, so their first locks fall close together.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) {
        if (!orvan::LockTimestampFile()) return;
        // Reading, yielding and then storing invites lost updates: if two threads had locked
        // different mutexes, both could read 5 and both store 6. A total of 6 * 100 = 600 shows
        // that they shared one.
        const int seen = counter;
        std::this_thread::yield();
        counter = seen + 1;
        orvan::UnlockTimestampFile();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, kThreads * kRounds);
}

TEST_F(TimestampNameTest, TheBuiltLibraryExportsTheSetters) {
  plat::Module library = plat::loadLibrary(ProgramDirectory() + ORVAN_LIBRARY_FILE);
  ASSERT_NE(library, nullptr);
  for (const char* name :
       {"OrvanSetTimeStampFilename", "OrvanSetTimeStampFilenameA", "OrvanSetTimeStampFilenameW"}) {
    EXPECT_NE(plat::getProcAddress(library, name), nullptr) << name;
  }
  // The plain name must lead to the same address as the A form, not to a wrapper around it.
  EXPECT_EQ(plat::getProcAddress(library, "OrvanSetTimeStampFilename"),
            plat::getProcAddress(library, "OrvanSetTimeStampFilenameA"));
  for (const char* internal : {"ReadTimestamps", "WriteTimestamps", "Redimension"}) {
    EXPECT_EQ(plat::getProcAddress(library, internal), nullptr) << internal;
  }
}

}  // namespace
}  // namespace orvan_test
