// Helpers of the stand-in's tests: the CTRegion table as a driver binds it, a scripted
// in-process peer and a minimal driver that only takes the host's services.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "iohost/host.h"
#include "iohost/port.h"
#include "zelk/host_interface.h"

namespace iohost_test {

// Loads the CTRegion module through the platform loader and takes every function the way the
// driver does: by ordinal on Windows, by the fixed symbol name elsewhere.
bool loadRegionApi(zelk::ctregion::Api* api);

// A peer that answers each write with the next scripted answer, delayMs later.
class ScriptedPeer : public iohost::InProcessPeer {
 public:
  struct Answer {
    std::vector<std::uint8_t> bytes;
    std::uint32_t delayMs = 0;
  };
  void script(std::vector<std::uint8_t> bytes, std::uint32_t delayMs = 0);
  void feed(const std::uint8_t* bytes, std::size_t size) override;
  std::vector<std::uint8_t> collect(std::size_t max) override;
  bool nextDue(std::uint32_t* dueTick) override;
  void purge() override;
  std::vector<std::uint8_t> fed();
  int purges();

 private:
  std::mutex mutex_;
  std::deque<Answer> script_;
  std::vector<std::uint8_t> fed_;
  std::vector<std::uint8_t> out_;
  std::uint32_t due_ = 0;
  int purges_ = 0;
};

// A driver that takes the service entry at command 0, answers command 16 with an information
// block and completes every other command at once with no error.
namespace minimal_driver {
std::int32_t ZELK_CDECL Driver(zelk::CommandRecord* record);
extern zelk::HostServiceEntry services;
extern zelk::DriverInfoBlock info;
void reset();
}  // namespace minimal_driver

}  // namespace iohost_test
