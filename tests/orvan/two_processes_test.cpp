// Processes share the log: one path for all, and their lines never mix or get lost, even when
// one of them ends in the middle.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "library/shared_section.h"
#include "orvan.h"
#include "orvan_test_support.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/serial.h"
#include "platform/sync.h"

namespace orvan_test {
namespace {

std::string HelperPath() {
  return ProgramDirectory() + ORVAN_TEST_HELPER_FILE;
}

// Runs the helper programs side by side and waits for all of them (a real-time bound that only
// guards against a hung child).
void RunSideBySide(const std::vector<std::vector<std::string>>& commands) {
  std::vector<plat::Handle> children;
  for (const auto& args : commands) {
    const plat::Handle child = plat::startProcess(args);
    ASSERT_NE(child, plat::kInvalidHandle) << args[0];
    children.push_back(child);
  }
  for (plat::Handle child : children) {
    int status = -1;
    EXPECT_TRUE(plat::waitForProcess(child, 120000, &status));
    EXPECT_EQ(status, 0);
    plat::closeHandle(child);
  }
}

// Holds "<barrier>-go" while the writers start; releases it once every writer holds its
// "<barrier>-ready-<tag>" mutex, that is waits for "go". Polls the ready mutexes on the real
// clock (a child process starts in real time), with a real-time bound against a hung child.
class StartBarrier {
 public:
  StartBarrier(const std::string& name, const std::vector<std::string>& tags)
      : name_(name), go_(name + "-go"), tags_(tags) {
    held_ = go_.wait(0);
  }
  ~StartBarrier() {
    if (held_) go_.release();
  }
  bool held() const { return held_; }
  bool ReleaseWhenAllWait() {
    const std::uint32_t start = plat::tickCount();
    for (const std::string& tag : tags_) {
      plat::NamedMutex ready(name_ + "-ready-" + tag);
      while (ready.wait(0)) {  // free: that writer has not got there yet
        ready.release();
        if (plat::tickCount() - start > 60000) return false;
        plat::sleepMs(2);
      }
    }
    go_.release();
    held_ = false;
    return true;
  }

 private:
  std::string name_;
  plat::NamedMutex go_;
  std::vector<std::string> tags_;
  bool held_ = false;
};

using TwoProcessesTest = OrvanTest;

TEST_F(TwoProcessesTest, BothLogIntoTheSharedPathWithoutLosingOrMixingLines) {
  const std::string path = ScratchFile("two-processes.log");
  ASSERT_EQ(OrvanSetDiagnosticFilename(path.c_str()), 1);  // seen by both children
  const int kLines = 400;
  const std::string barrier = SectionName() + "-start";
  StartBarrier writers(barrier, {"alpha", "beta"});
  ASSERT_TRUE(writers.held());
  std::vector<plat::Handle> children;
  for (const char* tag : {"alpha", "beta"}) {
    children.push_back(plat::startProcess(
        {HelperPath(), "log", SectionName(), std::to_string(kLines), tag, barrier}));
    ASSERT_NE(children.back(), plat::kInvalidHandle);
  }
  EXPECT_TRUE(writers.ReleaseWhenAllWait());
  for (plat::Handle child : children) {
    int status = -1;
    EXPECT_TRUE(plat::waitForProcess(child, 120000, &status));
    EXPECT_EQ(status, 0);
    plat::closeHandle(child);
  }

  const std::string log = ReadWholeFile(path);
  const std::string filler(200, 'x');
  int next[2] = {0, 0};
  int turns = 0;  // changes of writer from one line to the next
  int last = -1;
  const LogMessages split = SplitLog(log);
  EXPECT_EQ(split.malformed, std::vector<std::string>());
  for (const std::string& message : split.messages) {
    const int who = message.rfind("alpha ", 0) == 0 ? 0 : 1;
    char want[300];
    std::snprintf(want, sizeof want, "%s %04d %s", who == 0 ? "alpha" : "beta", next[who],
                  filler.c_str());
    ASSERT_EQ(message, want) << "lines in order per process, none mixed";
    if (last >= 0 && who != last) ++turns;
    last = who;
    ++next[who];
  }
  EXPECT_EQ(split.banners, 2);
  EXPECT_EQ(next[0], kLines);
  EXPECT_EQ(next[1], kLines);
  RecordProperty("writer_turns", turns);
}

// Four writers, one of which ends (as a crash would) at the moment it writes its line 0199: the
// log holds every line of the other three, whole and in order, and the lines 0000-0198 of the
// ended one. A line is written in one write, so the ended writer leaves no part of its last line
// either; the log mutex it held is abandoned and taken over by the others.
TEST_F(TwoProcessesTest, AWriterEndedMidwayLeavesEveryOtherLineWhole) {
  const std::string path = ScratchFile("four-processes.log");
  ASSERT_EQ(OrvanSetDiagnosticFilename(path.c_str()), 1);
  const int kLines = 400;
  const int kDiesAtLine = 199;
  const std::vector<std::string> tags = {"alpha", "beta", "gamma", "delta"};
  const std::string barrier = SectionName() + "-four";
  StartBarrier writers(barrier, tags);
  ASSERT_TRUE(writers.held());
  std::vector<plat::Handle> children;
  for (const std::string& tag : tags) {
    std::vector<std::string> args = {HelperPath(),           "log", SectionName(),
                                     std::to_string(kLines), tag,   barrier};
    if (tag == "delta") {
      args[1] = "log-and-die";
      args.push_back(std::to_string(kDiesAtLine + 2));  // after the banner and lines 0..198
    }
    children.push_back(plat::startProcess(args));
    ASSERT_NE(children.back(), plat::kInvalidHandle);
  }
  EXPECT_TRUE(writers.ReleaseWhenAllWait());
  for (std::size_t i = 0; i < children.size(); ++i) {
    int status = -1;
    EXPECT_TRUE(plat::waitForProcess(children[i], 120000, &status));
    EXPECT_EQ(status, tags[i] == "delta" ? 86 : 0) << tags[i];
    plat::closeHandle(children[i]);
  }

  const std::string log = ReadWholeFile(path);
  const std::string filler(200, 'x');
  std::vector<int> next(tags.size(), 0);
  const LogMessages split = SplitLog(log);
  EXPECT_EQ(split.malformed, std::vector<std::string>());
  for (const std::string& message : split.messages) {
    const auto found = std::find(tags.begin(), tags.end(), message.substr(0, message.find(' ')));
    ASSERT_NE(found, tags.end()) << "a line of no writer: " << message;
    const std::size_t who = static_cast<std::size_t>(found - tags.begin());
    char want[300];
    std::snprintf(want, sizeof want, "%s %04d %s", tags[who].c_str(), next[who], filler.c_str());
    ASSERT_EQ(message, want) << "lines in order per process, none mixed";
    ++next[who];
  }
  EXPECT_EQ(split.banners, 4);
  EXPECT_EQ(next[0], kLines);
  EXPECT_EQ(next[1], kLines);
  EXPECT_EQ(next[2], kLines);
  EXPECT_EQ(next[3], kDiesAtLine) << "the ended writer's lines before the one it died at";
}

TEST_F(TwoProcessesTest, PathSetInAnotherProcessIsSeenHere) {
  const std::string path = ScratchFile("set-by-child.log");
  RunSideBySide({{HelperPath(), "set-filename", SectionName(), path}});
  EXPECT_EQ(std::string(orvan::SharedSection().DiagnosticFilename), path);
}

}  // namespace
}  // namespace orvan_test
