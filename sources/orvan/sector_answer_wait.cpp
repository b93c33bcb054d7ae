// Raising the wait for one answer on a serial port, a Modbus/TCP handle or a lent channel.
#include "sector_answer_wait.h"

#include "alternate_comm.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "request_engine.h"
#include "tcp_transport.h"

namespace orvan {
namespace {

static_assert(kTcpAnswerTimeoutMs >= kSectorAnswerWaitMs,
              "the TCP transport already waits long enough for a sector start");

// Pause between two reads of a lent channel whose read returned at once with nothing.
constexpr std::uint32_t kLentPollMs = 10;

// The lender's set while the waiting set is installed, and the tick of the first read of the
// current attempt. Per thread: the waiting set's functions run on the thread of the exchange.
thread_local AlternateCommApiSet t_lender = {};
thread_local bool t_reading = false;
thread_local std::uint32_t t_firstRead = 0;

OrvanBool ORVAN_API WaitingWrite(ComHandle handle, const void* buffer, uint32_t count,
                                 uint32_t* written, OrvanOverlapped* overlapped) {
  t_reading = false;  // a new attempt: its wait starts with its first read
  return t_lender.pfnWriteFile(handle, buffer, count, written, overlapped);
}

// Reads until count bytes are there or kSectorAnswerWaitMs have passed since the attempt's first
// read. With an OVERLAPPED record the lender's read is called once, as the engine completes it.
OrvanBool ORVAN_API WaitingRead(ComHandle handle, void* buffer, uint32_t count, uint32_t* done,
                                OrvanOverlapped* overlapped) {
  if (overlapped != nullptr || done == nullptr) {
    return t_lender.pfnReadFile(handle, buffer, count, done, overlapped);
  }
  if (!t_reading) {
    t_reading = true;
    t_firstRead = plat::tickCount();
  }
  std::uint8_t* bytes = static_cast<std::uint8_t*>(buffer);
  std::uint32_t got = 0;
  for (;;) {
    const std::uint32_t before = plat::tickCount();
    std::uint32_t n = 0;
    const OrvanBool ok = t_lender.pfnReadFile(handle, bytes + got, count - got, &n, nullptr);
    got += n < count - got ? n : count - got;
    if (ok == 0 || got >= count) {
      *done = got;
      return ok;
    }
    const std::uint32_t now = plat::tickCount();
    if (now - t_firstRead >= kSectorAnswerWaitMs) break;
    if (n == 0 && now == before) {
      const std::uint32_t left = kSectorAnswerWaitMs - (now - t_firstRead);
      plat::sleepMs(left < kLentPollMs ? left : kLentPollMs);
    }
  }
  *done = got;
  return 1;
}

}  // namespace

SectorAnswerWait::SectorAnswerWait(ComHandle handle) : handle_(handle) {
  if (IsTcpHandle(handle)) return;
  if (const AlternateCommApiSet* lender = InstalledAlternateCommApiSet()) {
    t_lender = *lender;
    t_reading = false;
    AlternateCommApiSet waiting = *lender;
    waiting.pfnReadFile = &WaitingRead;
    waiting.pfnWriteFile = &WaitingWrite;
    OrvanSetAlternateCommAPISet(&waiting);
    kind_ = Kind::kLent;
    return;
  }
  if (!plat::getCommTimeouts(handle, &saved_)) {
    ok_ = false;
    return;
  }
  kind_ = Kind::kSerial;
  ok_ = OrvanSetTimeout(handle, kSectorAnswerWaitMs) != 0;
}

SectorAnswerWait::~SectorAnswerWait() {
  const std::uint32_t reason = plat::getLastError();
  if (kind_ == Kind::kLent) {
    OrvanSetAlternateCommAPISet(&t_lender);
  } else if (kind_ == Kind::kSerial) {
    plat::setCommTimeouts(handle_, saved_);
  }
  plat::setLastError(reason);
}

}  // namespace orvan
