// Serial lines and lent channels: the Win32 communication calls, or the installed set's.
#include "engine/request_engine.h"
#include "library/diagnostic_log.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/ui.h"
#include "transport/alternate_comm.h"
#include "transport/exchange_channel.h"

namespace orvan {
namespace {

static_assert(sizeof(OrvanOverlapped) == sizeof(plat::Overlapped), "OVERLAPPED layout");

const char kOverlappedNotCancelled[] = "Overlapped operation not cancelled !!!";
// Pause between two reads of a lent channel whose read returned at once with nothing.
constexpr std::uint32_t kLentPollMs = 10;

OrvanOverlapped* AsOrvan(plat::Overlapped* ov) {
  return reinterpret_cast<OrvanOverlapped*>(ov);
}

}  // namespace

bool CarrierPresent(ComHandle handle) {
  std::uint32_t status = 0;
  if (const AlternateCommApiSet* set = InstalledAlternateCommApiSet()) {
    if (!set->pfnGetCommModemStatus) return true;
    if (!set->pfnGetCommModemStatus(handle, &status)) return true;
  } else if (!plat::getCommModemStatus(handle, &status)) {
    return true;
  }
  return (status & plat::kMsRlsdOn) != 0;
}

bool CompleteOverlapped(ComHandle handle, plat::Overlapped* overlapped, std::uint32_t* done) {
  if (!overlapped || plat::getLastError() != plat::kErrorIoPending) return false;
  const plat::Handle event = plat::eventHandle(overlapped->hEvent);
  if (plat::waitForSingleObject(event, kOverlappedWaitMs) == plat::kWaitTimeout) {
    LogDiagnostic(kLogErrors, "%s", kOverlappedNotCancelled);
    plat::debugOutput(kOverlappedNotCancelled);
  }
  const bool ok = plat::getOverlappedResult(handle, overlapped, done, false);
  plat::resetEvent(event);
  return ok;
}

bool SerialExchangeChannel::Send(const std::uint8_t* frame, std::size_t size) {
  reading_ = false;  // a new attempt: its answer wait starts with its first read
  const AlternateCommApiSet* set = InstalledAlternateCommApiSet();
  if (set) {
    if (set->pfnPurgeComm) set->pfnPurgeComm(handle_, plat::kPurgeRxClear);
  } else {
    plat::purgeComm(handle_, plat::kPurgeRxClear);
  }
  std::uint32_t written = 0;
  const std::uint32_t count = static_cast<std::uint32_t>(size);
  const bool ok =
      set ? set->pfnWriteFile(handle_, frame, count, &written, AsOrvan(overlapped_)) != 0
          : plat::writeFile(handle_, frame, count, &written, overlapped_);
  // A failed write shows as a missing answer: the attempt goes on to read.
  if (!ok) CompleteOverlapped(handle_, overlapped_, &written);
  return true;
}

// Reads until count bytes are there or answerWaitMs_ have passed since the attempt's first read;
// the lender's own read decides how long each call waits.
bool SerialExchangeChannel::ReadLentWithin(const AlternateCommApiSet& set, std::uint8_t* buffer,
                                           std::uint32_t count) {
  if (!reading_) {
    reading_ = true;
    firstRead_ = plat::tickCount();
  }
  std::uint32_t got = 0;
  for (;;) {
    const std::uint32_t before = plat::tickCount();
    std::uint32_t n = 0;
    const bool ok = set.pfnReadFile(handle_, buffer + got, count - got, &n, nullptr) != 0;
    got += n < count - got ? n : count - got;
    if (!ok) return false;
    if (got >= count) return true;
    const std::uint32_t now = plat::tickCount();
    const std::uint32_t waited = now - firstRead_;
    if (waited >= answerWaitMs_) return false;
    if (n == 0 && now == before) {
      const std::uint32_t left = answerWaitMs_ - waited;
      plat::sleepMs(left < kLentPollMs ? left : kLentPollMs);
    }
  }
}

bool SerialExchangeChannel::Read(std::uint8_t* buffer, std::uint32_t count) {
  const AlternateCommApiSet* set = InstalledAlternateCommApiSet();
  if (set && answerWaitMs_ != 0 && overlapped_ == nullptr) {
    return ReadLentWithin(*set, buffer, count);
  }
  std::uint32_t got = 0;
  bool ok = set ? set->pfnReadFile(handle_, buffer, count, &got, AsOrvan(overlapped_)) != 0
                : plat::readFile(handle_, buffer, count, &got, overlapped_);
  if (!ok) ok = CompleteOverlapped(handle_, overlapped_, &got);
  return ok && got >= count;
}

}  // namespace orvan
