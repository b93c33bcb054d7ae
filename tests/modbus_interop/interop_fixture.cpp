#include "interop_fixture.h"

#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "library/shared_section.h"
#include "library_state.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/serial.h"
#include "platform/shared_memory.h"

namespace interop {
namespace {

bool g_attached = false;

std::string SectionName() {
  return "orvan-interop-tests-" + std::to_string(plat::processId());
}

}  // namespace

void ReloadLibrary() {
  if (g_attached) orvan::ProcessDetach();
  void* section = plat::mapSharedSection(SectionName(), sizeof(orvan::OrvanSharedSection));
  if (section) std::memset(section, 0, sizeof(orvan::OrvanSharedSection));
  orvan::ProcessAttach(plat::moduleOfAddress(reinterpret_cast<const void*>(&ReloadLibrary)),
                       SectionName());
  g_attached = true;
}

LinkedPtys::LinkedPtys() {
  static int count = 0;
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("zelk-interop-" + std::to_string(plat::processId()));
  std::filesystem::create_directories(dir);
  const std::string n = std::to_string(++count);
  a_ = (dir / ("a" + n)).string();
  b_ = (dir / ("b" + n)).string();
  // socat gets no handle of the test's output (a test that dies must not leave ctest waiting for
  // the end of its output) and ends after a minute without traffic (so it does not outlive a test
  // that died).
  const std::string command = std::string("exec ") + SOCAT_PROGRAM +
                              " -T 60 pty,raw,echo=0,link=" + a_ + " pty,raw,echo=0,link=" + b_ +
                              " </dev/null >/dev/null 2>&1";
  process_ = plat::startProcess({"/bin/sh", "-c", command});
  if (process_ == plat::kInvalidHandle) return;
  // socat makes the links once both ptys exist: a start-up wait with a safety limit.
  for (int i = 0; i < 500 && !ok_; ++i) {
    ok_ = std::filesystem::exists(a_) && std::filesystem::exists(b_);
    if (!ok_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

LinkedPtys::~LinkedPtys() {
  if (process_ == plat::kInvalidHandle) return;
  plat::terminateProcess(process_);
  int status = 0;
  plat::waitForProcess(process_, 5000, &status);
  plat::closeHandle(process_);
}

LibmodbusServer::LibmodbusServer(modbus_t* ctx, bool tcp) : ctx_(ctx), tcp_(tcp) {
  if (!ctx_) return;
  mapping_ = modbus_mapping_new(kSize, kSize, kSize, kSize);
  for (int i = 0; i < kSize; ++i) {
    mapping_->tab_registers[i] = static_cast<std::uint16_t>(0x3000 + i);
    mapping_->tab_input_registers[i] = static_cast<std::uint16_t>(0x4000 + i);
    mapping_->tab_bits[i] = static_cast<std::uint8_t>(i % 3 == 0);
    mapping_->tab_input_bits[i] = static_cast<std::uint8_t>(i % 5 == 0);
  }
  modbus_set_slave(ctx_, 1);
  if (tcp_) {
    listener_ = modbus_tcp_listen(ctx_, 1);
    if (listener_ < 0) return;
  } else if (modbus_connect(ctx_) != 0) {
    return;
  }
  modbus_set_indication_timeout(ctx_, 0, 50000);
  ok_ = true;
  thread_ = std::thread([this] { serve(); });
}

LibmodbusServer::~LibmodbusServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
  if (ctx_) {
    modbus_close(ctx_);
    modbus_free(ctx_);
  }
  if (mapping_) modbus_mapping_free(mapping_);
}

void LibmodbusServer::serve() {
  if (tcp_) {
    // One client: wait for it without blocking the stop.
    while (!stop_) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(listener_, &set);
      timeval limit{0, 50000};
      if (select(listener_ + 1, &set, nullptr, nullptr, &limit) > 0) break;
    }
    if (stop_ || modbus_tcp_accept(ctx_, &listener_) < 0) return;
  }
  std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
  while (!stop_) {
    int n = modbus_receive(ctx_, query);
    if (n > 0) {
      modbus_reply(ctx_, query, n, mapping_);
    } else if (n < 0 && errno != ETIMEDOUT && tcp_) {
      return;  // the client went away
    }
  }
}

}  // namespace interop
