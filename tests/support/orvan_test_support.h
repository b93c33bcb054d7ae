// Helpers of Orvan's tests: a freshly loaded library per test, a scratch directory, files.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "library/shared_section.h"
#include "platform/testing/recording_ui_sink.h"
#include "platform/ui.h"
#include "transport/alternate_comm.h"

namespace orvan_test {

// The shared section of this test program (its own name, so that other programs that use the
// library on this machine are not disturbed).
std::string SectionName();
// Runs the unload sequence, zeroes the shared section (as when no process had it) and runs the
// load sequence again: every test starts from a library as a first process finds it after
// loading. The test program's module stands for the library's (it carries the same resources).
void ReloadLibrary();

// A copy of the library's installed AlternateCommApiSet, or none.
inline std::optional<AlternateCommApiSet> InstalledSet() {
  AlternateCommApiSet set;
  if (!orvan::InstalledAlternateCommApiSet(&set)) return std::nullopt;
  return set;
}
// As ReloadLibrary, but keeps the shared section's content (a later process loading).
void ReloadLibraryKeepingSection();

// A directory of this test program under the system's temporary directory (created once).
std::string ScratchDirectory();
// A path in it; the file is removed first.
std::string ScratchFile(const std::string& name);
std::string ReadWholeFile(const std::string& path);

// A diagnostic log taken apart: the message of every line (its time stamp and separator checked
// and taken off), the mode banners counted rather than kept, and the lines that were not whole.
struct LogMessages {
  std::vector<std::string> messages;
  int banners = 0;
  std::vector<std::string> malformed;
};
LogMessages SplitLog(const std::string& log);
bool FileExists(const std::string& path);
// The directory of the test program, with a trailing separator.
std::string ProgramDirectory();

// Base fixture: library reloaded, debugger output recorded, real clock.
class OrvanTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  plat::RecordingUiSink ui_;
};

}  // namespace orvan_test
