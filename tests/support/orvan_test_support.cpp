// Loading the library's code into a test program and running its load sequence.
#include "orvan_test_support.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "library_state.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/shared_memory.h"

namespace orvan_test {
namespace {

// Runs the library's load and unload sequences inside the test program, so that tests start from a
// known state, and supplies scratch files and a log splitter. SetUp moves into the scratch
// directory, removes the old log and installs the recording sink before it reloads, so that output
// of the load sequence is recorded too. ReloadLibrary zeroes the shared section and leaves the
// rest to ReloadLibraryKeepingSection. The section and the scratch directory carry the process id
// in their names, which keeps test programs running side by side apart.
plat::Module TestModule() {
  return plat::moduleOfAddress(reinterpret_cast<const void*>(&ReloadLibrary));
}

// Whether a load has been done: the first one has nothing to detach, a later one must detach
// before it attaches again.
bool g_attached = false;

}  // namespace

std::string SectionName() {
  return "orvan-tests-" + std::to_string(plat::processId());
}

void ReloadLibraryKeepingSection() {
  if (g_attached) orvan::ProcessDetach();
  orvan::ProcessAttach(TestModule(), SectionName());
  g_attached = true;
}

void ReloadLibrary() {
  void* section = plat::mapSharedSection(SectionName(), sizeof(orvan::OrvanSharedSection));
  ASSERT_NE(section, nullptr);
  std::memset(section, 0, sizeof(orvan::OrvanSharedSection));
  ReloadLibraryKeepingSection();
}

std::string ScratchDirectory() {
  static const std::string dir = [] {
    std::filesystem::path p = std::filesystem::temp_directory_path() /
                              ("orvan-tests-" + std::to_string(plat::processId()));
    std::filesystem::create_directories(p);
    return p.string();
  }();
  return dir;
}

std::string ScratchFile(const std::string& name) {
  std::string path = ScratchDirectory() + plat::pathSeparator() + name;
  std::remove(path.c_str());
  return path;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty text, the same as an empty file.
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

LogMessages SplitLog(const std::string& log) {
  LogMessages split;
  std::size_t start = 0;
  while (start < log.size()) {
    const std::size_t end = log.find("\r\n", start);
    // Text after the last CR LF is kept once as malformed and ends the scan.
    if (end == std::string::npos) {
      split.malformed.push_back("a line without its end: " + log.substr(start));
      break;
    }
    const std::string line = log.substr(start, end - start);
    start = end + 2;
    // 24 characters of time stamp, " : " at 24 to 26, the message from 27 on: a line of exactly 27
    // characters has no message and counts as malformed.
    if (line.size() <= 27 || line.compare(24, 3, " : ") != 0) {
      split.malformed.push_back(line);
      continue;
    }
    const std::string message = line.substr(27);
    if (message == "---   Orvan Diagnostic Mode = 'Show Errors & Warnings' ---") {
      ++split.banners;
    } else {
      split.messages.push_back(message);
    }
  }
  return split;
}

bool FileExists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

std::string ProgramDirectory() {
  std::string path = plat::moduleFileName(TestModule());
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

void OrvanTest::SetUp() {
  // The library's default log goes into the current directory: keep it in the scratch directory.
  static const bool moved = plat::setCurrentDirectory(ScratchDirectory());
  ASSERT_TRUE(moved);
  std::remove(ScratchFile("OrvanErr.txt").c_str());
  plat::setUiSink(&ui_);
  ReloadLibrary();
}

void OrvanTest::TearDown() {
  plat::setClock(nullptr);
  // The sink is a member of the fixture and dies with it, so the pointer must not stay installed.
  plat::setUiSink(nullptr);
}

}  // namespace orvan_test

// Removes the scratch directory when the program ends.
class ScratchCleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(orvan_test::ScratchDirectory(), ignored);
  }
};
// Registered while statics are initialised, before any test runs; GoogleTest owns the object and
// deletes it.
static ::testing::Environment* const g_cleanup =
    ::testing::AddGlobalTestEnvironment(new ScratchCleanup);
