// The thread's last-error value and system texts.
#include "platform/last_error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(LastError, IsPerThread) {
  // The threads hand over with atomics only: thread start and join may themselves change the
  // value (they do on Windows).
  std::atomic<int> step{0};
  std::uint32_t otherSaw = 0;
  std::thread other([&] {
    plat::setLastError(5);
    step = 1;
    while (step.load() != 2) {
    }
    otherSaw = plat::getLastError();
    step = 3;
  });
  while (step.load() != 1) {
  }
  plat::setLastError(0x10000102);
  step = 2;
  while (step.load() != 3) {
  }
  std::uint32_t mine = plat::getLastError();
  other.join();
  EXPECT_EQ(otherSaw, 5u);
  EXPECT_EQ(mine, 0x10000102u);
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

// The words for a user: the errno text on POSIX, the system's message on Windows; the Windows
// texts of systemErrorText stay as they are for the libraries' callers.
TEST(LastError, SystemWordsForUsers) {
#ifndef _WIN32
  struct Case {
    std::uint32_t code;
    const char* words;
  };
  const Case cases[] = {
      {2, "No such file or directory"},
      {5, "Permission denied"},
      {1, "Not a terminal"},
      {10061, "Connection refused"},
      {10048, "Address already in use"},
      {10060, "Connection timed out"},
      {0x10000180, "error 268435840"},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::systemErrorWords(c.code), c.words) << c.code;
  EXPECT_EQ(plat::systemErrorText(10061),
            "No connection could be made because the target machine actively refused it.");
#else
  EXPECT_EQ(plat::systemErrorWords(2), plat::systemErrorText(2));
#endif
  EXPECT_FALSE(plat::systemErrorWords(11001).empty());
}

}  // namespace
