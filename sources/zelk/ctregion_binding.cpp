// Run-time binding of the host's CTRegion functions.
#include "ctregion_binding.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/dynlib.h"
#include "platform/ui.h"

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
std::int16_t ZELK_CDECL missingPortRead(std::int16_t, std::uint8_t*, std::int16_t* count) {
  if (count) *count = 0;
  return kMissingFunction;
}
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

constexpr ctregion::Api kMissing = {
    missingReportError, missingCrc16,         missingQueueAppend, missingQueueTakeHead,
    missingQueueRemove, missingQueueNotEmpty, missingQueueHead,   missingQueueNext,
    missingPortOpen,    missingPortNotify,    missingPortPurge,   missingPortRead,
    missingPortWrite,   missingCommand2,      missingIniText,     missingIniNumber,
};

ctregion::Api g_bound = kMissing;
std::atomic<const ctregion::Api*> g_current{nullptr};
std::mutex g_bindMutex;

void* lookUp(plat::Module module, const ctregion::Export& e) {
  if (module == nullptr) return nullptr;
#if defined(_WIN32)
  return plat::getProcAddressByOrdinal(module, e.ordinal);
#else
  return plat::getProcAddress(module, e.posixName);
#endif
}

// Fills g_bound from the loader; reports the first missing function once.
void bindFromLoader() {
  plat::Module module = plat::loadLibrary(ctregion::kModuleName);
  constexpr std::size_t n = sizeof(ctregion::kExports) / sizeof(ctregion::kExports[0]);
  // Api is a sequence of function pointers in the order of kExports.
  void* slots[n];
  static_assert(sizeof(slots) == sizeof(ctregion::Api), "Api holds one pointer per export");
  const void* missing = &kMissing;
  std::memcpy(slots, missing, sizeof slots);
  int firstMissing = -1;
  for (std::size_t i = 0; i < n; ++i) {
    if (void* f = lookUp(module, ctregion::kExports[i])) {
      slots[i] = f;
    } else if (firstMissing < 0) {
      firstMissing = static_cast<int>(i);
    }
  }
  std::memcpy(static_cast<void*>(&g_bound), slots, sizeof slots);
  if (firstMissing >= 0) {
    char text[96];
    std::snprintf(text, sizeof text, "Cannot find %s function %u\n", ctregion::kModuleName,
                  static_cast<unsigned>(ctregion::kExports[firstMissing].ordinal));
    plat::messageBox(text, "Error", plat::kMbOk);
  }
}

}  // namespace

const ctregion::Api& ctRegion() {
  if (const ctregion::Api* api = g_current.load()) return *api;
  std::lock_guard<std::mutex> guard(g_bindMutex);
  if (const ctregion::Api* api = g_current.load()) return *api;
  bindFromLoader();
  g_current.store(&g_bound);
  return g_bound;
}

void setCtRegionApi(const ctregion::Api* api) {
  g_current.store(api);
}

}  // namespace zelk
