// The thread's last-error value and system texts.
#include "platform/last_error.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(LastError, IsPerThread) {
  plat::setLastError(0x10000102);
  std::uint32_t seenByOther = 1;
  std::thread([&] {
    seenByOther = plat::getLastError();
    plat::setLastError(5);
  }).join();
  EXPECT_EQ(seenByOther, 0u);
  EXPECT_EQ(plat::getLastError(), 0x10000102u);
}

TEST(LastError, SystemTextsForWin32Numbers) {
  for (std::uint32_t code : {plat::kErrorFileNotFound, plat::kErrorAccessDenied,
                             plat::kErrorInvalidParameter, plat::kErrorTimeout}) {
    std::string text = plat::systemErrorText(code);
    EXPECT_FALSE(text.empty()) << code;
    if (!text.empty()) {
      EXPECT_NE(text.back(), '\n') << code;
    }
  }
#ifndef _WIN32
  EXPECT_EQ(plat::systemErrorText(2), "The system cannot find the file specified.");
#endif
  EXPECT_TRUE(plat::systemErrorText(0x10000180).empty());
}

}  // namespace
