// Run-time binding of ZELKMB's functions.
#include "zelkmb_binding.h"

#include <atomic>
#include <mutex>

#include "api_table_binding.h"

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

// Fills g_bound from the loader; reports the first missing function once.
void bindFromLoader() {
  g_bound = bindApiTable(zelkmb::kModuleName, zelkmb::kExports, &NamedExport::name, kMissing);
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
