// Raising the wait for one answer on a serial port, a Modbus/TCP handle or a lent channel.
#include "flash/sector_answer_wait.h"

#include "platform/last_error.h"
#include "transport/alternate_comm.h"
#include "transport/tcp_transport.h"

namespace orvan {

static_assert(kTcpAnswerTimeoutMs >= kSectorAnswerWaitMs,
              "the TCP transport already waits long enough for a sector start");

SectorAnswerWait::SectorAnswerWait(ComHandle handle) : handle_(handle) {
  // A TCP handle waits long enough anyway; a lent channel waits through options().
  if (IsTcpHandle(handle) || AlternateCommApiSetInstalled()) return;
  if (!plat::getCommTimeouts(handle, &saved_)) {
    ok_ = false;
    return;
  }
  serial_ = true;
  ok_ = OrvanSetTimeout(handle, kSectorAnswerWaitMs) != 0;
}

SectorAnswerWait::~SectorAnswerWait() {
  if (!serial_) return;
  const std::uint32_t reason = plat::getLastError();
  plat::setCommTimeouts(handle_, saved_);
  plat::setLastError(reason);
}

}  // namespace orvan
