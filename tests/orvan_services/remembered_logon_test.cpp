// The remembered log-on shared by every process: a password is never paired with the code of
// another log-on, while two processes replace and read it at once.
#include "services/remembered_logon.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/shared_section.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/serial.h"
#include "platform/shared_memory.h"
#include "platform/sync.h"

namespace services_test {
namespace {

// The code that belongs to a password in these tests: a torn pair fails the check.
std::uint16_t CodeOf(const std::string& password) {
  std::uint32_t sum = static_cast<std::uint32_t>(password.size());
  for (char c : password) sum = sum * 31 + static_cast<unsigned char>(c);
  return static_cast<std::uint16_t>(sum & 0xFFFF);
}

// Password number i: 1 to 8 letters that change with i.
orvan::LogonCredentials Credentials(std::uint32_t i) {
  orvan::LogonCredentials c = {};
  const std::size_t length = 1 + i % 8;
  for (std::size_t k = 0; k < length; ++k) {
    c.password[k] = static_cast<char>('A' + (i / (k + 1) + k) % 26);
  }
  c.code = CodeOf(c.password);
  return c;
}

bool Paired(const orvan::LogonCredentials& c) {
  if (c.password[0] == '\0') return c.code == 0;  // nothing remembered yet
  return c.code == CodeOf(c.password);
}

std::string Argument(const std::string& name) {
  for (const std::string& arg : ::testing::internal::GetArgvs()) {
    if (arg.compare(0, name.size() + 3, "--" + name + "=") == 0) return arg.substr(name.size() + 3);
  }
  return std::string();
}

std::string ProgramPath() {
  return plat::moduleFileName(plat::moduleOfAddress(reinterpret_cast<const void*>(&CodeOf)));
}

// The second process: replaces the remembered log-on many times in the section it is given.
// Every other time it does so as a writer that is held up between the password and the code (as
// a process the system suspends there would be), under the same mutex as the library: a reader
// that skipped the mutex would then see the new password with the old code.
TEST(RememberedLogonHelper, DISABLED_ReplacesTheLogOn) {
  const std::string name = Argument("section");
  ASSERT_FALSE(name.empty());
  ASSERT_TRUE(orvan::AttachSharedSection(name));
  orvan::OrvanSharedSection& section = orvan::SharedSection();
  plat::NamedMutex mutex(orvan::kLogonMutexName);
  const std::uint32_t count = static_cast<std::uint32_t>(std::stoul(Argument("count")));
  for (std::uint32_t i = 0; i < count; ++i) {
    const orvan::LogonCredentials c = Credentials(i);
    if (i % 2 == 0) {
      ASSERT_TRUE(orvan::RememberLogon(c));
      continue;
    }
    ASSERT_TRUE(mutex.wait(orvan::kLogonMutexWaitMs));
    std::memcpy(section.RememberedLogonPassword, c.password, sizeof c.password);
    plat::sleepMs(1);
    section.RememberedLogonCode = c.code;
    ASSERT_TRUE(mutex.release());
  }
}

TEST(RememberedLogon, NeverPairsOneLogOnsPasswordWithAnothersCode) {
  plat::setClock(nullptr);  // another process holds the mutex at times: real waits
  const std::string section = "orvan-logon-pairs-" + std::to_string(plat::processId());
  void* block = plat::mapSharedSection(section, sizeof(orvan::OrvanSharedSection));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0, sizeof(orvan::OrvanSharedSection));
  ASSERT_TRUE(orvan::AttachSharedSection(section));

  const plat::Handle helper = plat::startProcess(
      {ProgramPath(), "--gtest_filter=RememberedLogonHelper.DISABLED_ReplacesTheLogOn",
       "--gtest_also_run_disabled_tests", "--section=" + section, "--count=200"});
  ASSERT_NE(helper, plat::kInvalidHandle);
  int status = -1;
  std::uint32_t reads = 0, torn = 0, seenFromHelper = 0;
  std::string own;
  for (std::uint32_t i = 0; !plat::waitForProcess(helper, 0, &status); ++i) {
    // This process replaces it too, now and then, with passwords of its own.
    if (i % 16 == 0) {
      const orvan::LogonCredentials mine = Credentials(1000003 + i);
      ASSERT_TRUE(orvan::RememberLogon(mine));
      own = mine.password;
    }
    orvan::LogonCredentials c;
    ASSERT_TRUE(orvan::RecallLogon(&c));
    ++reads;
    if (!Paired(c)) ++torn;
    if (own != c.password) ++seenFromHelper;
  }
  plat::closeHandle(helper);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(torn, 0u) << "of " << reads << " reads";
  EXPECT_GT(reads, 0u);
  orvan::LogonCredentials last;
  ASSERT_TRUE(orvan::RecallLogon(&last));
  EXPECT_TRUE(Paired(last));
  EXPECT_GT(seenFromHelper, 0u);  // the two processes did meet
}

}  // namespace
}  // namespace services_test
