// A process writing the timestamp file is killed (SIGKILL, TerminateProcess) at a random point:
// the file is each time one of the states the writes pass through, never a mix, and the next
// write works and removes the temporary file the killed writer left.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "history/timestamp_file.h"
#include "history/timestamp_layout.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/serial.h"
#include "platform/sync.h"
#include "timestamp_test_support.h"

namespace orvan_test {
namespace {

constexpr long kTag = 3;     // the helper's writer 3 also widens the file halfway
constexpr long kRtus = 40;   // RTUs the helper writes
constexpr int kRounds = 20;  // kills

std::string HelperPath() {
  return ProgramDirectory() + TIMESTAMPS_HELPER_FILE;
}

// The writes the helper makes, in its order (see orvan_timestamps_helper --help).
void WriteLikeTheHelper(std::vector<std::string>* states, const std::string& path) {
  const std::uint32_t base = static_cast<std::uint32_t>(kTag) * 1000000u;
  for (std::uint32_t n = 0; n < static_cast<std::uint32_t>(kRtus); ++n) {
    const std::uint32_t mine = base + n * 10;
    const std::uint32_t values[] = {mine + 1, mine + 2, mine + 3};
    ASSERT_EQ(orvan::WriteTimestamps(n, kTag, 1, 3, values), orvan::kOk);
    states->push_back(ReadWholeFile(path));
    const std::uint32_t wide[] = {mine + 70};
    if (n == static_cast<std::uint32_t>(kRtus / 2)) {
      ASSERT_EQ(orvan::WriteTimestamps(n, kTag, 70, 1, wide), orvan::kOk);
      states->push_back(ReadWholeFile(path));
    }
  }
}

// True once the helper holds its "ready" mutex, that is waits for "go" (a real-time bound
// against a child that never gets there).
bool WaitUntilReady(const std::string& barrier) {
  plat::NamedMutex ready(barrier + "-ready-" + std::to_string(kTag));
  const std::uint32_t start = plat::tickCount();
  while (ready.wait(0)) {
    ready.release();
    if (plat::tickCount() - start > 60000) return false;
    plat::sleepMs(1);
  }
  return true;
}

// The temporary files of the timestamp file in dir that a process other than this one made.
std::vector<std::string> OthersTemporaryFiles(const std::string& dir) {
  char own[32];
  std::snprintf(own, sizeof own, "Orv-%X-", static_cast<unsigned>(plat::processId()));
  std::vector<std::string> found;
  for (const std::string& name : plat::directoryFileNames(dir)) {
    const bool temporary = name.compare(0, 3, "Orv") == 0 && name.size() > 4 &&
                           name.compare(name.size() - 4, 4, ".TMP") == 0;
    if (temporary && name.compare(0, std::strlen(own), own) != 0) found.push_back(name);
  }
  return found;
}

using TimestampKillTest = TimestampTest;

TEST_F(TimestampKillTest, AKilledWriterLeavesAStateOfItsWritesAndTheNextWriteWorks) {
  std::vector<std::string> states;  // the file after each write; none before the first
  WriteLikeTheHelper(&states, path_);
  ASSERT_EQ(states.size(), static_cast<std::size_t>(kRtus + 1));

  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> spins(0, 40000);
  int killedMidway = 0;
  int absent = 0;
  int leftovers = 0;
  std::vector<std::size_t> reached;
  for (int round = 0; round < kRounds; ++round) {
    plat::deleteFile(path_);
    const std::string barrier = SectionName() + "-kill-" + std::to_string(round);
    plat::NamedMutex go(barrier + "-go");
    ASSERT_TRUE(go.wait(0));
    const plat::Handle child = plat::startProcess(
        {HelperPath(), SectionName(), path_, std::to_string(kTag), std::to_string(kRtus), barrier});
    ASSERT_NE(child, plat::kInvalidHandle);
    ASSERT_TRUE(WaitUntilReady(barrier));
    ASSERT_TRUE(go.release());
    // A random point of the run: a random number of turns given up to the writer.
    for (int i = spins(random); i > 0; --i) std::this_thread::yield();
    plat::terminateProcess(child);
    int status = -1;
    EXPECT_TRUE(plat::waitForProcess(child, 120000, &status));
    plat::closeHandle(child);
    if (status != 0) ++killedMidway;

    if (!FileExists(path_)) {
      ++absent;
      EXPECT_NE(status, 0) << "round " << round << ": a finished writer left no file";
    } else {
      const std::string file = ReadWholeFile(path_);
      const auto found = std::find(states.begin(), states.end(), file);
      ASSERT_NE(found, states.end())
          << "round " << round << ": not a state of the writes (" << file.size() << " bytes)";
      reached.push_back(static_cast<std::size_t>(found - states.begin()) + 1);
    }
    // The next download's write works and reads back, and removes what the killed writer left.
    if (!OthersTemporaryFiles(orvan::DirectoryOfFile(path_)).empty()) ++leftovers;
    const std::uint32_t next[] = {4242u + static_cast<std::uint32_t>(round)};
    ASSERT_EQ(orvan::WriteTimestamps(200, 7, 1, 1, next), orvan::kOk) << "round " << round;
    EXPECT_EQ(OthersTemporaryFiles(orvan::DirectoryOfFile(path_)), std::vector<std::string>{})
        << "round " << round;
    EXPECT_EQ(Read(200, 7, 1, 1).values, std::vector<std::uint32_t>{next[0]}) << "round " << round;
  }
  std::string counts;
  for (std::size_t k : reached) counts += " " + std::to_string(k);
  std::printf(
      "[ figures  ] %d of %d writers killed before the end; no file %d times; a temporary "
      "file left %d times (each removed by the next write); writes done when killed:%s (of "
      "%zu)\n",
      killedMidway, kRounds, absent, leftovers, counts.c_str(), states.size());
}

}  // namespace
}  // namespace orvan_test
