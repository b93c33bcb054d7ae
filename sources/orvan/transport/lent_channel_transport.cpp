// Lent channels: the lender's read, write, purge and modem status functions.
#include "transport/lent_channel_transport.h"

#include "platform/clock.h"
#include "transport/serial_port_transport.h"

namespace orvan {
namespace {

static_assert(sizeof(OrvanOverlapped) == sizeof(plat::Overlapped), "OVERLAPPED layout");

// Pause between two reads of a lent channel whose read returned at once with nothing.
constexpr std::uint32_t kLentPollMs = 10;

const TransportCapabilities kLentChannelCapabilities = {true, true, false};

OrvanOverlapped* AsOrvan(plat::Overlapped* ov) {
  return reinterpret_cast<OrvanOverlapped*>(ov);
}

}  // namespace

const FrameLayout& LentChannelTransport::Layout() const {
  return kRtuFrameLayout;
}

const TransportCapabilities& LentChannelTransport::Capabilities() const {
  return kLentChannelCapabilities;
}

const std::uint8_t* LentChannelTransport::BuildFrame(const std::uint8_t* request,
                                                     std::size_t length, std::size_t* frameLength) {
  *frameLength = length;
  return request;
}

void LentChannelTransport::Purge() {
  reading_ = false;  // a new attempt: its answer wait starts with its first read
  if (set_.pfnPurgeComm) set_.pfnPurgeComm(handle_, plat::kPurgeRxClear);
}

Status LentChannelTransport::Send(const std::uint8_t* frame, std::size_t size) {
  std::uint32_t written = 0;
  const std::uint32_t count = static_cast<std::uint32_t>(size);
  // A failed write shows as a missing answer: the attempt goes on to read.
  if (set_.pfnWriteFile(handle_, frame, count, &written, AsOrvan(overlapped_)) == 0) {
    CompleteOverlapped(handle_, overlapped_, &written);
  }
  return kOk;
}

// Reads until count bytes are there or answerWaitMs_ have passed since the attempt's first read;
// the lender's own read decides how long each call waits.
Status LentChannelTransport::ReadWithin(std::uint8_t* buffer, std::uint32_t count) {
  if (!reading_) {
    reading_ = true;
    firstRead_ = plat::tickCount();
  }
  std::uint32_t got = 0;
  for (;;) {
    const std::uint32_t before = plat::tickCount();
    std::uint32_t n = 0;
    const bool ok = set_.pfnReadFile(handle_, buffer + got, count - got, &n, nullptr) != 0;
    got += n < count - got ? n : count - got;
    if (!ok) return ORVAN_E_COMM;
    if (got >= count) return kOk;
    const std::uint32_t now = plat::tickCount();
    const std::uint32_t waited = now - firstRead_;
    if (waited >= answerWaitMs_) return ORVAN_E_COMM;
    if (n == 0 && now == before) {
      const std::uint32_t left = answerWaitMs_ - waited;
      plat::sleepMs(left < kLentPollMs ? left : kLentPollMs);
    }
  }
}

Status LentChannelTransport::Read(std::uint8_t* buffer, std::uint32_t count) {
  if (answerWaitMs_ != 0 && overlapped_ == nullptr) return ReadWithin(buffer, count);
  std::uint32_t got = 0;
  bool ok = set_.pfnReadFile(handle_, buffer, count, &got, AsOrvan(overlapped_)) != 0;
  if (!ok) ok = CompleteOverlapped(handle_, overlapped_, &got);
  return ok && got >= count ? kOk : ORVAN_E_COMM;
}

bool LentChannelTransport::CarrierPresent() {
  std::uint32_t status = 0;
  if (!set_.pfnGetCommModemStatus) return true;
  if (!set_.pfnGetCommModemStatus(handle_, &status)) return true;
  return (status & plat::kMsRlsdOn) != 0;
}

}  // namespace orvan
