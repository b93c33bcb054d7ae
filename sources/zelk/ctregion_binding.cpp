// Run-time binding of the host's CTRegion functions.
#include "ctregion_binding.h"

#include <atomic>
#include <mutex>

#include "api_table_binding.h"

namespace zelk {

namespace {

// Stand-ins for functions the host does not provide: every port operation fails, queues stay
// empty, so no channel opens and no request is lost in a queue that does not exist.
constexpr std::int16_t kMissingFunction = 15;
void ZELK_CDECL missingReportError(CommandRecord*) {}
std::uint16_t ZELK_CDECL missingCrc16(std::int16_t, std::uint16_t, const std::uint8_t*,
                                      std::int16_t) {
  return 0;
}
void ZELK_CDECL missingQueueAppend(HostQueue*, CommandRecord*) {}
CommandRecord* ZELK_CDECL missingQueueTakeHead(HostQueue*) {
  return nullptr;
}
std::uint8_t ZELK_CDECL missingQueueRemove(HostQueue*, CommandRecord*) {
  return 0;
}
std::int16_t ZELK_CDECL missingQueueNotEmpty(HostQueue*) {
  return 0;
}
CommandRecord* ZELK_CDECL missingQueueHead(HostQueue*) {
  return nullptr;
}
CommandRecord* ZELK_CDECL missingQueueNext(CommandRecord*) {
  return nullptr;
}
// Fails with 15, the same value as err::kNotSupported, and leaves the caller's output arguments as
// they were.
std::int16_t ZELK_CDECL missingPortOpen(const char*, std::int16_t*, std::int16_t*) {
  return kMissingFunction;
}
std::int16_t ZELK_CDECL missingPortNotify(std::int16_t, ChannelFunction, std::int16_t,
                                          std::int16_t) {
  return kMissingFunction;
}
std::int16_t ZELK_CDECL missingPortPurge(std::int16_t) {
  return kMissingFunction;
}
// The count is an in-out argument: receiveStep and drainPort pass in the room they have. It has to
// be zeroed here, or the caller would take its own preset for bytes received.
std::int16_t ZELK_CDECL missingPortRead(std::int16_t, std::uint8_t*, std::int16_t* count) {
  if (count) *count = 0;
  return kMissingFunction;
}
// The result is a byte count, not an error code, so failure is 0 here and not kMissingFunction.
// transmit compares it with txLength and, if the purge succeeded, records kShortWrite.
std::int16_t ZELK_CDECL missingPortWrite(std::int16_t, const std::uint8_t*, std::int16_t) {
  return 0;
}
std::int32_t ZELK_CDECL missingCommand2(std::int16_t*, CommandRecord*) {
  return 0;
}
const char* ZELK_CDECL missingIniText(const char*, const char*, const char* defaultText) {
  return defaultText ? defaultText : "";
}
std::int32_t ZELK_CDECL missingIniNumber(const char*, const char*, std::int32_t defaultNumber) {
  return defaultNumber;
}

// The initialisers are positional, so their order must follow the fields of ctregion::Api.
constexpr ctregion::Api kMissing = {
    missingReportError, missingCrc16,         missingQueueAppend, missingQueueTakeHead,
    missingQueueRemove, missingQueueNotEmpty, missingQueueHead,   missingQueueNext,
    missingPortOpen,    missingPortNotify,    missingPortPurge,   missingPortRead,
    missingPortWrite,   missingCommand2,      missingIniText,     missingIniNumber,
};

// Storage for the loader's table. bindFromLoader fills it under g_bindMutex, and readers reach it
// through g_current, where nullptr means that nothing is bound yet or that a test has withdrawn
// its table.
ctregion::Api g_bound = kMissing;
std::atomic<const ctregion::Api*> g_current{nullptr};
std::mutex g_bindMutex;

// Fills g_bound from the loader; reports the first missing function once.
void bindFromLoader() {
  g_bound = bindApiTable(ctregion::kModuleName, ctregion::kExports, &ctregion::Export::posixName,
                         kMissing);
}

}  // namespace

// Once a table is published, the first load answers without the mutex. The second check, under the
// mutex, keeps a thread that waited there from binding again and rewriting g_bound while others
// already use it.
const ctregion::Api& ctRegion() {
  if (const ctregion::Api* api = g_current.load()) return *api;
  std::lock_guard<std::mutex> guard(g_bindMutex);
  if (const ctregion::Api* api = g_current.load()) return *api;
  bindFromLoader();
  // Published only after g_bound is complete, because the unlocked load above may pick it up at
  // once.
  g_current.store(&g_bound);
  return g_bound;
}

// After nullptr the next ctRegion() call goes through the loader again.
void setCtRegionApi(const ctregion::Api* api) {
  g_current.store(api);
}

}  // namespace zelk
