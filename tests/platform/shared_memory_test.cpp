// Shared sections: zero at creation, one copy per name across processes, gone with the last user.
#include "platform/shared_memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "process_helpers.h"

namespace {

using platform_test::runHelper;
using platform_test::uniqueName;

TEST(SharedSection, ZeroAtCreationAndMappedOncePerProcess) {
  std::string name = uniqueName("zero");
  auto* a = static_cast<unsigned char*>(plat::mapSharedSection(name, 300));
  ASSERT_NE(a, nullptr);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(a[i], 0) << i;
  a[299] = 0x5A;
  auto* b = static_cast<unsigned char*>(plat::mapSharedSection(name, 300));
  EXPECT_EQ(b, a);
  EXPECT_EQ(plat::mapSharedSection(name, 100), a);  // a smaller view of the same block
  EXPECT_EQ(plat::mapSharedSection(name, 301), nullptr);
  EXPECT_EQ(plat::mapSharedSection("", 16), nullptr);
}

#ifdef _WIN32
// On Windows a section is made in the machine-wide namespace when the process may (a service in
// session 0 and a desktop program then share it): the same block is reached under the name with
// the prefix "Global\\".
TEST(SharedSection, MachineWideOnWindows) {
  std::string name = uniqueName("global");
  auto* plain = static_cast<unsigned char*>(plat::mapSharedSection(name, 16));
  ASSERT_NE(plain, nullptr);
  auto* global = static_cast<unsigned char*>(plat::mapSharedSection("Global\\" + name, 16));
  ASSERT_NE(global, nullptr);
  plain[3] = 0x5A;
  EXPECT_EQ(global[3], 0x5A);
}
#endif

TEST(SharedSection, SeenByAnotherProcess) {
  std::string name = uniqueName("seen");
  auto* mine = static_cast<unsigned char*>(plat::mapSharedSection(name, 16));
  ASSERT_NE(mine, nullptr);
  mine[0] = 33;
  EXPECT_EQ(runHelper({"swap", name, "44"}), 33);  // the helper reads ours and writes its own
  EXPECT_EQ(mine[0], 44);
  EXPECT_EQ(runHelper({"swap", name, "55"}), 44);
  EXPECT_EQ(mine[0], 55);
}

TEST(SharedSection, StartsAtZeroAgainWhenNoProcessHoldsIt) {
  // Each helper is the only user of this name while it runs, so each finds a new zeroed block.
  std::string name = uniqueName("fresh");
  EXPECT_EQ(runHelper({"swap", name, "7"}), 0);
  EXPECT_EQ(runHelper({"swap", name, "9"}), 0);
}

}  // namespace
