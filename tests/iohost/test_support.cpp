// Helpers of the stand-in's tests.
#include "test_support.h"

#include "platform/clock.h"
#include "platform/dynlib.h"

namespace iohost_test {

// Binds the region functions, plays a scripted line partner and acts as a very small driver. The
// peer uses up one scripted answer per feed(), which sets a due tick; nextDue() reports that tick
// and collect() hands out the bytes once it has come. A mutex guards the peer's state, so a test
// and a host thread can share it. The driver's state is global and is cleared by reset().
bool loadRegionApi(zelk::ctregion::Api* api) {
  plat::Module m = plat::loadLibrary(zelk::ctregion::kModuleName);
  if (m == nullptr) return false;
  // The table is filled as an array of pointers, so Api must hold nothing else and list its
  // functions in the order of kExports.
  void** slots = reinterpret_cast<void**>(api);
  std::size_t i = 0;
  for (const zelk::ctregion::Export& e : zelk::ctregion::kExports) {
#if defined(_WIN32)
    void* f = plat::getProcAddressByOrdinal(m, e.ordinal);
#else
    void* f = plat::getProcAddress(m, e.posixName);
#endif
    if (f == nullptr) return false;
    slots[i++] = f;
  }
  return true;
}

void ScriptedPeer::script(std::vector<std::uint8_t> bytes, std::uint32_t delayMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_.push_back(Answer{std::move(bytes), delayMs});
}

void ScriptedPeer::feed(const std::uint8_t* bytes, std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  fed_.insert(fed_.end(), bytes, bytes + size);
  // With no script left the bytes are still recorded, but nothing is answered.
  if (script_.empty()) return;
  Answer a = script_.front();
  script_.pop_front();
  out_.insert(out_.end(), a.bytes.begin(), a.bytes.end());
  // One tick covers all waiting output, so bytes left from an earlier answer are put off as well.
  due_ = plat::tickCount() + a.delayMs;
}

std::vector<std::uint8_t> ScriptedPeer::collect(std::size_t max) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The signed difference survives the wrap of the tick counter: at 0xFFFFFFFB with due_ at 5 it
  // is -10, so not yet due.
  if (out_.empty() || static_cast<std::int32_t>(plat::tickCount() - due_) < 0) return {};
  std::size_t n = out_.size() < max ? out_.size() : max;
  std::vector<std::uint8_t> bytes(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(n));
  out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(n));
  return bytes;
}

bool ScriptedPeer::nextDue(std::uint32_t* dueTick) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (out_.empty()) return false;
  *dueTick = due_;
  return true;
}

void ScriptedPeer::purge() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only output already waiting is dropped; later scripted answers stay.
  out_.clear();
  ++purges_;
}

std::vector<std::uint8_t> ScriptedPeer::fed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return fed_;
}

int ScriptedPeer::purges() {
  std::lock_guard<std::mutex> lock(mutex_);
  return purges_;
}

namespace minimal_driver {

zelk::HostServiceEntry services = nullptr;
zelk::DriverInfoBlock info;

void reset() {
  services = nullptr;
  info = zelk::DriverInfoBlock();
  info.portStateSize = static_cast<std::int16_t>(sizeof(zelk::PortState));
  info.unitRecordSize = static_cast<std::int16_t>(sizeof(zelk::UnitRecord));
}

std::int32_t ZELK_CDECL Driver(zelk::CommandRecord* record) {
  record->error = 0;
  record->status = 0;
  record->busy = 1;
  if (record->command == 0) {
    services = static_cast<zelk::HostServicesBlock*>(record->data)->serviceEntry;
  } else if (record->command == 16) {
    zelk::DriverInfoBlock* block = &info;
    *static_cast<zelk::DriverInfoBlock**>(record->data) = block;
  } else if (record->command == 1) {
    record->channel = 0;
  }
  // Cleared before the completion call, so the callback sees a finished record.
  record->busy = 0;
  switch (record->command) {
    case 7:
    case 8:
    case 15:
    case 18:
    case 19:
    case 22:
      return 0;  // these end without the CompletionFunction (15 carries a TraceFunction there)
    default:
      break;
  }
  // The record is not touched after this call, so the callback may reuse it.
  if (record->completion != nullptr) record->completion(record);
  return 0;
}

}  // namespace minimal_driver

}  // namespace iohost_test
