// The interoperation rig: the library against libmodbus servers on a pty pair and on TCP.
#include "interop_fixture.h"

#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "orvan_test_support.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/serial.h"
#include "platform/shared_memory.h"

namespace interop {
void ReloadLibrary() {
  orvan_test::ReloadLibrary();
}

LibmodbusServer::LibmodbusServer(modbus_t* ctx, bool tcp) : ctx_(ctx), tcp_(tcp) {
  if (!ctx_) return;
  mapping_ = modbus_mapping_new(kSize, kSize, kSize, kSize);
  // Each table gets its own pattern, so an answer from the wrong table or address shows. Register
  // 5 holds 0x3005 and input register 5 holds 0x4005; bits 0, 3, 6 and 9 are set, which a read of
  // ten bits packs as 0x49 0x02.
  for (int i = 0; i < kSize; ++i) {
    mapping_->tab_registers[i] = static_cast<std::uint16_t>(0x3000 + i);
    mapping_->tab_input_registers[i] = static_cast<std::uint16_t>(0x4000 + i);
    mapping_->tab_bits[i] = static_cast<std::uint8_t>(i % 3 == 0);
    mapping_->tab_input_bits[i] = static_cast<std::uint8_t>(i % 5 == 0);
  }
  modbus_set_slave(ctx_, 1);
  if (tcp_) {
    // The socket listens before the constructor returns, so a client can connect before the thread
    // accepts.
    listener_ = modbus_tcp_listen(ctx_, 1);
    if (listener_ < 0) return;
  } else if (modbus_connect(ctx_) != 0) {
    return;
  }
  // Ends an idle modbus_receive after 50 ms, so that serve() looks at stop_ again.
  modbus_set_indication_timeout(ctx_, 0, 50000);
  ok_ = true;
  thread_ = std::thread([this] { serve(); });
}

LibmodbusServer::~LibmodbusServer() {
  stop_ = true;
  // The thread uses the context and the mapping, so it must end before either is freed.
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
      // select() overwrites the set, so it is filled again on each pass.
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
      // A serial line has no connection to lose, so there errors are passed over and the loop goes
      // on.
      return;  // the client went away
    }
  }
}

}  // namespace interop
