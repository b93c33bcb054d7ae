// The bridge binds the driver's four channel functions from the module "ZELK" already in the
// process: by name on POSIX, by ordinal on Windows.
#include <gtest/gtest.h>

#include <string>

#include "channel_api_binding.h"
#include "platform/dynlib.h"
#include "platform/files.h"

namespace zelkmb_test {
namespace {

// The stand-in driver module, in the folder driver_stub beside this program.
std::string DriverStubPath() {
  const std::string program = plat::moduleFileName(nullptr);
  const std::string folder = program.substr(0, program.find_last_of("/\\") + 1);
  return folder + "driver_stub" + plat::pathSeparator() + ZELKMB_DRIVER_STUB;
}

TEST(DriverBinding, TakesTheFourFunctionsOfTheLoadedDriverModule) {
  plat::Module driver = plat::loadLibrary(DriverStubPath());
  ASSERT_NE(driver, nullptr) << DriverStubPath();
  zelkmb::SetChannelFunctions(nullptr);
  zelkmb::ChannelFunctions bound{};
  ASSERT_TRUE(zelkmb::BoundChannelFunctions(&bound));
  const char* names[] = {"ctZELKReadComm", "ctZELKWriteComm", "ctZELKPurgeComm",
                         "ctZELKCommGetStatus"};
  const void* slots[] = {
      reinterpret_cast<const void*>(bound.read), reinterpret_cast<const void*>(bound.write),
      reinterpret_cast<const void*>(bound.purge), reinterpret_cast<const void*>(bound.status)};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(slots[i], plat::getProcAddress(driver, names[i]));
#if defined(_WIN32)
    EXPECT_EQ(slots[i], plat::getProcAddressByOrdinal(driver, static_cast<std::uint16_t>(3 + i)));
#endif
  }
  std::uint32_t done = 0;
  char buffer[4];
  EXPECT_EQ(bound.read(7, buffer, 4, &done, nullptr), 1);
  EXPECT_EQ(done, 0x51u);
  EXPECT_EQ(bound.write(7, buffer, 4, &done, nullptr), 1);
  EXPECT_EQ(done, 0x52u);
  EXPECT_EQ(bound.purge(7, 8), 7 + 0x53);
  EXPECT_EQ(bound.status(7, &done), 0x54);

  const AlternateCommApiSet set = zelkmb::ChannelApiSet(bound);
  EXPECT_EQ(set.dwSize, sizeof(AlternateCommApiSet));
  EXPECT_EQ(set.pfnReadFile, bound.read);
  EXPECT_EQ(set.pfnGetCommModemStatus, bound.status);
  zelkmb::SetChannelFunctions(nullptr);
}

}  // namespace
}  // namespace zelkmb_test
