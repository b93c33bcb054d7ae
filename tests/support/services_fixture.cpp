// The services rig: the simulator behind a lent channel, a serial port, a pty or TCP.
#include "services_fixture.h"

#include <cstring>
#include <utility>

#include "platform/last_error.h"
#include "rtu_sim/config_file.h"

namespace services_test {
namespace {

const char kPortName[] = "ZELKSIMCOM9";
}  // namespace

const char kTcpAddress[] = "127.0.0.45";

void ServicesTest::SetUp() {
  StartLibrary();
  model_.addStation(1);
  model_.setFrameLog([this](const std::string&, const char* direction, const std::uint8_t* bytes,
                            std::size_t size) {
    if (std::strcmp(direction, "rx") != 0) return;
    Bytes content;
    if (kind() == Kind::kTcp) {
      if (size > 6) content.assign(bytes + 6, bytes + size);  // unit identifier onwards
    } else if (size >= 2) {
      content.assign(bytes, bytes + size - 2);  // without the check bytes
    }
    requests_.Add(std::move(content));
  });
  OpenHandle(kind(), {kPortName, kTcpAddress});
}

void ServicesTest::TearDown() {
  StopRig();
}

void ServicesTest::Configure(const std::string& text) {
  std::string error;
  ASSERT_TRUE(rtusim::loadConfigText(text, model_, &error)) << error;
}

std::vector<Bytes> ServicesTest::TakeRequests() {
  return requests_.Take();
}

std::uint32_t ServicesTest::LastError() {
  return plat::getLastError();
}

void ServicesTest::ClearLastError() {
  plat::setLastError(0);
}

}  // namespace services_test
