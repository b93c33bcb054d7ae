// LentChannel: a serial line to the model lent to the library through an AlternateCommApiSet.
#include "rtu_sim/lent_channel.h"

#include <map>
#include <mutex>

#include "platform/last_error.h"
#include "platform/serial.h"

namespace rtusim {
namespace {

// The callbacks are static functions that receive just a handle, so this map leads them back to
// their channel. Constructor, destructor and find take this mutex for each access.
std::mutex registryMutex;
std::map<ComHandle, LentChannel*>& registry() {
  // Built on first use, so a channel created during static initialization elsewhere finds a
  // working map.
  static std::map<ComHandle, LentChannel*> channels;
  return channels;
}

}  // namespace

LentChannel::LentChannel(RtuModel& model, ComHandle handle)
    : handle_(handle), session_(model, "lent") {
  std::lock_guard<std::mutex> lock(registryMutex);
  // A second channel on the same handle takes over the entry from the first.
  registry()[handle] = this;
}

LentChannel::~LentChannel() {
  std::lock_guard<std::mutex> lock(registryMutex);
  auto it = registry().find(handle_);
  // The comparison with this keeps a channel that was replaced from removing its successor's
  // entry.
  if (it != registry().end() && it->second == this) registry().erase(it);
}

AlternateCommApiSet LentChannel::apiSet(bool withPurge, bool withModemStatus) const {
  AlternateCommApiSet set{};
  set.dwSize = sizeof(AlternateCommApiSet);
  set.pfnReadFile = &LentChannel::readFile;
  set.pfnWriteFile = &LentChannel::writeFile;
  set.pfnPurgeComm = withPurge ? &LentChannel::purgeComm : nullptr;
  set.pfnGetCommModemStatus = withModemStatus ? &LentChannel::modemStatus : nullptr;
  return set;
}

// The lock ends on return, so the pointer holds just as long as the channel lives: a channel must
// outlive the calls made on its handle.
LentChannel* LentChannel::find(ComHandle handle) {
  std::lock_guard<std::mutex> lock(registryMutex);
  auto it = registry().find(handle);
  return it == registry().end() ? nullptr : it->second;
}

// Reports a transfer whose bytes have already moved. Without an overlapped structure, or in
// kImmediate mode, it succeeds at once with the count. In kPending mode the result and event are
// set before the call returns "pending"; in kNever mode the status stays pending and the event is
// not signalled.
OrvanBool LentChannel::finish(OrvanOverlapped* ov, std::uint32_t count, std::uint32_t* done) {
  if (done) *done = count;
  if (!ov || overlappedMode_ == OverlappedMode::kImmediate) return 1;
  if (overlappedMode_ == OverlappedMode::kNever) ov->Internal = 0x103;  // STATUS_PENDING
  if (overlappedMode_ == OverlappedMode::kPending) {
    ov->Internal = 0;
    ov->InternalHigh = count;
    plat::setEvent(plat::eventHandle(ov->hEvent));
  }
  if (done) *done = 0;
  // Set after setEvent, so that the caller finds this code as the last error.
  plat::setLastError(plat::kErrorIoPending);
  return 0;
}

OrvanBool ORVAN_API LentChannel::readFile(ComHandle h, void* buffer, std::uint32_t count,
                                          std::uint32_t* done, OrvanOverlapped* ov) {
  LentChannel* channel = find(h);
  if (!channel) {
    plat::setLastError(plat::kErrorInvalidHandle);
    return 0;
  }
  ++channel->reads_;
  if (channel->session_.closed()) {
    if (done) *done = 0;
    plat::setLastError(plat::kErrorGenFailure);
    return 0;
  }
  // Waits inside the call for up to readTimeout_, even for an overlapped read. A time-out is no
  // failure: finish then reports fewer bytes, possibly 0.
  std::vector<std::uint8_t> bytes = channel->session_.collectWithin(count, channel->readTimeout_);
  std::copy(bytes.begin(), bytes.end(), static_cast<std::uint8_t*>(buffer));
  return channel->finish(ov, static_cast<std::uint32_t>(bytes.size()), done);
}

OrvanBool ORVAN_API LentChannel::writeFile(ComHandle h, const void* buffer, std::uint32_t count,
                                           std::uint32_t* done, OrvanOverlapped* ov) {
  LentChannel* channel = find(h);
  if (!channel) {
    plat::setLastError(plat::kErrorInvalidHandle);
    return 0;
  }
  ++channel->writes_;
  channel->session_.feed(static_cast<const std::uint8_t*>(buffer), count);
  return channel->finish(ov, count, done);
}

// The flags are ignored: any purge drops both the partial request and the queued answers.
OrvanBool ORVAN_API LentChannel::purgeComm(ComHandle h, std::uint32_t) {
  LentChannel* channel = find(h);
  if (!channel) return 0;
  ++channel->purges_;
  channel->session_.purge();
  return 1;
}

OrvanBool ORVAN_API LentChannel::modemStatus(ComHandle h, std::uint32_t* status) {
  LentChannel* channel = find(h);
  if (!channel || !status) return 0;
  ++channel->statusQueries_;
  *status = plat::kMsCtsOn | plat::kMsDsrOn;
  if (channel->session_.model().carrier()) *status |= plat::kMsRlsdOn;
  return 1;
}

}  // namespace rtusim
