// The built library itself: its exported names, and the resources it answers from.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "orvan.h"
#include "orvan_test_support.h"
#include "platform/dynlib.h"

namespace orvan_test {
namespace {

class SharedLibraryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    library_ = plat::loadLibrary(ProgramDirectory() + ORVAN_LIBRARY_FILE);
  }
  // The library stays loaded until the program ends, as in a program that uses it: the seam
  // keeps a few process-wide objects for the life of the process (shared-section mappings),
  // which an unload in the middle of the program would leave behind.
  void SetUp() override { ASSERT_NE(library_, nullptr) << ORVAN_LIBRARY_FILE << " not loaded"; }

  template <typename F>
  static F Export(const char* name) {
    return reinterpret_cast<F>(plat::getProcAddress(library_, name));
  }
  static plat::Module library_;
};

plat::Module SharedLibraryTest::library_ = nullptr;

// Every name the library exports so far.
const char* const kExports[] = {
    "OrvanCloseCom",
    "OrvanCloseOverlappedFile",
    "OrvanFree",
    "OrvanGetErrorString",
    "OrvanGetErrorStringA",
    "OrvanGetErrorStringW",
    "OrvanGetInterFrameGap",
    "OrvanGetNumberOfRetries",
    "OrvanGetVersion",
    "OrvanOpenCom",
    "OrvanOpenComA",
    "OrvanOpenComW",
    "OrvanSetAlternateCommAPISet",
    "OrvanSetDiagnosticFilename",
    "OrvanSetDiagnosticMode",
    "OrvanSetInterFrameGap",
    "OrvanSetNumberOfRetries",
    "OrvanSetOverlappedFile",
    "OrvanSetTimeout",
};

TEST_F(SharedLibraryTest, ExportsEveryNameAndNothingInternal) {
  for (const char* name : kExports) {
    EXPECT_NE(plat::getProcAddress(library_, name), nullptr) << name;
  }
#if !defined(_WIN32)
  EXPECT_NE(plat::getProcAddress(library_, "OrvanGetLastError"), nullptr);
#endif
  // The library's own functions stay inside it (plain and C++ names).
  for (const char* internal : {"LogDiagnostic", "FindOverlapped", "_ZN5orvan13LogDiagnosticEiPKcz",
                               "_ZN5orvan14FindOverlappedEj", "DllMain"}) {
    EXPECT_EQ(plat::getProcAddress(library_, internal), nullptr) << internal;
  }
}

TEST_F(SharedLibraryTest, PlainNamesAreTheAnsiFunctions) {
  EXPECT_EQ(plat::getProcAddress(library_, "OrvanOpenCom"),
            plat::getProcAddress(library_, "OrvanOpenComA"));
  EXPECT_EQ(plat::getProcAddress(library_, "OrvanGetErrorString"),
            plat::getProcAddress(library_, "OrvanGetErrorStringA"));
}

TEST_F(SharedLibraryTest, VersionFromTheLibrarysOwnFile) {
  auto getVersion = Export<decltype(&OrvanGetVersion)>("OrvanGetVersion");
  ASSERT_NE(getVersion, nullptr);
  uint32_t major = 0, minor = 0, build = 0;
  ASSERT_EQ(getVersion(&major, &minor, &build), 1);
  EXPECT_EQ(major, 1u);
  EXPECT_EQ(minor, 4u);
  EXPECT_EQ(build, 60u);
}

TEST_F(SharedLibraryTest, ErrorTextsFromTheLibrarysStringTable) {
  auto text = Export<decltype(&OrvanGetErrorStringA)>("OrvanGetErrorStringA");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text(ORVAN_E_INVALID_DEVICE_TYPE), "Invalid Device Type");
  EXPECT_STREQ(text(ORVAN_E_COMM), "Communication Error");
  EXPECT_STREQ(text(ORVAN_E_ACCESS_DENIED), "Access denied");
  auto wide = Export<decltype(&OrvanGetErrorStringW)>("OrvanGetErrorStringW");
  ASSERT_NE(wide, nullptr);
  const OrvanWChar* w = wide(ORVAN_E_INVALID_ARGUMENT);
  const std::u16string want = u"Invalid Argument";
  std::u16string got;
  for (; *w != 0; ++w) got += static_cast<char16_t>(*w);
  EXPECT_EQ(got, want);
}

TEST_F(SharedLibraryTest, LoadedLibraryIsReadyWithoutAnInitialisationCall) {
  auto retries = Export<decltype(&OrvanGetNumberOfRetries)>("OrvanGetNumberOfRetries");
  auto free = Export<decltype(&OrvanFree)>("OrvanFree");
  auto setAlternate = Export<decltype(&OrvanSetAlternateCommAPISet)>("OrvanSetAlternateCommAPISet");
  ASSERT_NE(retries, nullptr);
  ASSERT_NE(free, nullptr);
  ASSERT_NE(setAlternate, nullptr);
  EXPECT_EQ(retries(), 6);
  EXPECT_EQ(free(nullptr), 1);
  EXPECT_EQ(setAlternate(nullptr), 1);
}

}  // namespace
}  // namespace orvan_test
