// Dynamic loading by name and by ordinal.
#include "platform/dynlib.h"

#include <gtest/gtest.h>

#include "platform/last_error.h"

namespace {

using AnswerFn = int (*)();

// A bare name, without directory or extension, must be enough to load the module. The handle is
// then confirmed from three sides: lookup by name, the owner of a function's address, and the file
// name.
TEST(DynLib, LoadsByBareNameAndFindsSymbols) {
  plat::Module m = plat::loadLibrary("platform_test_module");
  ASSERT_NE(m, nullptr);
  auto answer = reinterpret_cast<AnswerFn>(plat::getProcAddress(m, "zelk_test_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(plat::findLoadedModule("platform_test_module"), m);
  EXPECT_EQ(plat::moduleOfAddress(reinterpret_cast<const void*>(answer)), m);
  std::string file = plat::moduleFileName(m);
  EXPECT_NE(file.find("platform_test_module"), std::string::npos) << file;
  // Cleared so that the error checked below can only come from the failed lookup.
  plat::setLastError(0);
  EXPECT_EQ(plat::getProcAddress(m, "zelk_no_such_symbol"), nullptr);
  EXPECT_EQ(plat::getLastError(), plat::kErrorProcNotFound);
  // The function pointer must not be called after this, as its code may be unmapped.
  plat::freeLibrary(m);
}

TEST(DynLib, ByOrdinal) {
  plat::Module m = plat::loadLibrary("platform_test_module");
  ASSERT_NE(m, nullptr);
  // On Windows ordinal 7 must lead to a function giving 42, like the named symbol, and ordinal 9
  // to one giving 7.
  auto seven = reinterpret_cast<AnswerFn>(plat::getProcAddressByOrdinal(m, 7));
  auto nine = reinterpret_cast<AnswerFn>(plat::getProcAddressByOrdinal(m, 9));
#ifdef _WIN32
  ASSERT_NE(seven, nullptr);
  ASSERT_NE(nine, nullptr);
  EXPECT_EQ(seven(), 42);
  EXPECT_EQ(nine(), 7);
#else
  // POSIX libraries have no ordinals: callers bind fixed symbol names instead.
  EXPECT_EQ(seven, nullptr);
  EXPECT_EQ(nine, nullptr);
  EXPECT_EQ(plat::getLastError(), plat::kErrorProcNotFound);
#endif
  plat::freeLibrary(m);
}

TEST(DynLib, MissingLibrary) {
  plat::setLastError(0);
  EXPECT_EQ(plat::loadLibrary("zelk_no_such_library"), nullptr);
  EXPECT_EQ(plat::getLastError(), plat::kErrorModNotFound);
  // A failed load must leave no entry behind that a lookup by name would find.
  EXPECT_EQ(plat::findLoadedModule("zelk_no_such_library"), nullptr);
}

}  // namespace
