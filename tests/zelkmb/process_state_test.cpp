// CurrentDevice and ZelkMb_IODevNb, in the bridge's code and in the deliverable's export table.
#include "process_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/dynlib.h"
#include "zelkmb/zelkmb.h"

namespace zelkmb_test {
namespace {

// The answers to every request code for a given CurrentDevice.
void ExpectIoDevNb(ZelkMbIoDevNbFn ioDevNb, std::int32_t current) {
  struct Case {
    std::int32_t request;
    std::int32_t result;
    std::int32_t stored;
  };
  const Case cases[] = {{1, 1, -7}, {2, 2, current}, {0, 0, -7}, {3, 0, -7}, {-1, 0, -7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    std::int32_t channel = -7;
    EXPECT_EQ(ioDevNb(c.request, &channel), c.result);
    EXPECT_EQ(channel, c.stored);
  }
}

std::int32_t ZELK_STDCALL CoreIoDevNb(std::int32_t request, std::int32_t* channel) {
  return zelkmb::IoDevNb(request, channel);
}

TEST(ProcessState, IoDevNbGivesCurrentDeviceForRequest2Only) {
  zelkmb::ResetProcessState();
  ExpectIoDevNb(CoreIoDevNb, 99);
  zelkmb::SetCurrentDevice(12);
  ExpectIoDevNb(CoreIoDevNb, 12);
  zelkmb::ResetProcessState();
}

TEST(ProcessState, PathTextBecomesTheOutputDirectory) {
  EXPECT_EQ(zelkmb::SetPath("C:\\Scada\\Bin"), 1);
  EXPECT_EQ(zelkmb::OutputPath(), "C:\\Scada\\Bin");
  EXPECT_EQ(zelkmb::SetPath(nullptr), 1);
  EXPECT_EQ(zelkmb::OutputPath(), "");
}

// The shared library as the driver meets it: the five names, and request codes answered before
// any transfer.
TEST(Deliverable, ExportsTheFiveFunctions) {
  plat::Module module = plat::loadLibrary("ZELKMB");
  ASSERT_NE(module, nullptr);
  for (const char* name : {"ZelkMb_TransferData", "ZelkMb_IODevNb", "ZelkMb_TransferAlarme",
                           "ZelkMb_AcqSlaveAlarmes", "ZelkMb_path"}) {
    EXPECT_NE(plat::getProcAddress(module, name), nullptr) << name;
  }
#if defined(_WIN32)
  EXPECT_EQ(plat::getProcAddressByOrdinal(module, 3),
            plat::getProcAddress(module, "ZelkMb_IODevNb"));
  EXPECT_EQ(plat::getProcAddressByOrdinal(module, 6), plat::getProcAddress(module, "ZelkMb_path"));
#endif
  auto ioDevNb = reinterpret_cast<ZelkMbIoDevNbFn>(plat::getProcAddress(module, "ZelkMb_IODevNb"));
  ASSERT_NE(ioDevNb, nullptr);
  ExpectIoDevNb(ioDevNb, 99);
  EXPECT_EQ(plat::getProcAddress(module, "_ZN6zelkmb7IoDevNbEiPi"), nullptr) << "only the list";
  plat::freeLibrary(module);
}

}  // namespace
}  // namespace zelkmb_test
