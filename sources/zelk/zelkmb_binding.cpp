// Run-time binding of ZELKMB's functions.
#include "zelkmb_binding.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/dynlib.h"
#include "platform/ui.h"

namespace zelk {

namespace {

// Stand-ins for a missing ZELKMB: nothing is transferred and no channel is named, so the bridge
// touches no port.
std::int32_t ZELK_STDCALL missingTransferData(std::int32_t, std::int32_t, std::int32_t) {
  return 0;
}
std::int32_t ZELK_STDCALL missingIoDevNb(std::int32_t, std::int32_t*) {
  return 0;
}
std::int32_t ZELK_STDCALL missingTransferAlarme(std::int32_t, std::int32_t) {
  return 0;
}
std::int32_t ZELK_STDCALL missingAcqSlaveAlarmes(std::int32_t, std::int32_t) {
  return 0;
}
std::int32_t ZELK_STDCALL missingPath(const char*) {
  return 0;
}

constexpr zelkmb::Api kMissing = {missingTransferData, missingIoDevNb, missingTransferAlarme,
                                  missingAcqSlaveAlarmes, missingPath};

zelkmb::Api g_bound = kMissing;
std::atomic<const zelkmb::Api*> g_current{nullptr};
std::mutex g_bindMutex;

void* lookUp(plat::Module module, const NamedExport& e) {
  if (module == nullptr) return nullptr;
#if defined(_WIN32)
  return plat::getProcAddressByOrdinal(module, e.ordinal);
#else
  return plat::getProcAddress(module, e.name);
#endif
}

// Fills g_bound from the loader; reports the first missing function once.
void bindFromLoader() {
  plat::Module module = plat::loadLibrary(zelkmb::kModuleName);
  constexpr std::size_t n = sizeof(zelkmb::kExports) / sizeof(zelkmb::kExports[0]);
  void* slots[n];
  static_assert(sizeof(slots) == sizeof(zelkmb::Api), "Api holds one pointer per export");
  std::memcpy(slots, static_cast<const void*>(&kMissing), sizeof slots);
  int firstMissing = -1;
  for (std::size_t i = 0; i < n; ++i) {
    if (void* f = lookUp(module, zelkmb::kExports[i])) {
      slots[i] = f;
    } else if (firstMissing < 0) {
      firstMissing = static_cast<int>(i);
    }
  }
  std::memcpy(static_cast<void*>(&g_bound), slots, sizeof slots);
  if (firstMissing >= 0) {
    char text[96];
    std::snprintf(text, sizeof text, "Cannot find %s function %u\n", zelkmb::kModuleName,
                  static_cast<unsigned>(zelkmb::kExports[firstMissing].ordinal));
    plat::messageBox(text, "Error", plat::kMbOk);
  }
}

}  // namespace

const zelkmb::Api& zelkMb() {
  if (const zelkmb::Api* api = g_current.load()) return *api;
  std::lock_guard<std::mutex> guard(g_bindMutex);
  if (const zelkmb::Api* api = g_current.load()) return *api;
  bindFromLoader();
  g_current.store(&g_bound);
  return g_bound;
}

void setZelkMbApi(const zelkmb::Api* api) {
  g_current.store(api);
}

}  // namespace zelk
