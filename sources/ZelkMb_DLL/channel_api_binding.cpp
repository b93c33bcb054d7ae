// Binding the driver's four channel functions that the bridge lends to the RTU library.
#include "channel_api_binding.h"

#include <cstdint>
#include <mutex>

#include "platform/dynlib.h"

namespace zelkmb {
namespace {

#if defined(_WIN32) && !defined(_WIN64)
// Looks up the driver's channel functions, keeps them in a table under a mutex and packs them into
// the record for the RTU library. BoundChannelFunctions binds on the first call that needs it and
// does not search again after a success. SetChannelFunctions puts another table in force or
// returns to the unbound state, so that the next call searches again.
static_assert(sizeof(AlternateCommApiSet) == 20, "the lending record is 20 bytes on i686");
#elif UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(AlternateCommApiSet) == 40, "the lending record is 40 bytes on 64-bit");
#endif

constexpr char kDriverModule[] = "ZELK";

struct DriverExport {
  std::uint16_t ordinal;
  const char* name;
};
// In the order of ChannelFunctions.
constexpr DriverExport kDriverExports[] = {
    {3, "ctZELKReadComm"},
    {4, "ctZELKWriteComm"},
    {5, "ctZELKPurgeComm"},
    {6, "ctZELKCommGetStatus"},
};
// Only the number of entries is checked. BindFromLoader casts the slots by position, so a changed
// order here must be followed there.
static_assert(sizeof(kDriverExports) / sizeof(kDriverExports[0]) ==
                  sizeof(ChannelFunctions) / sizeof(void*),
              "one export per channel function");

OrvanBool ORVAN_API MissingRead(ComHandle, void*, std::uint32_t, std::uint32_t* done,
                                OrvanOverlapped*) {
  // A caller that looks at the byte count instead of the result also sees that nothing was moved.
  if (done != nullptr) *done = 0;
  return 0;
}
OrvanBool ORVAN_API MissingWrite(ComHandle, const void*, std::uint32_t, std::uint32_t* done,
                                 OrvanOverlapped*) {
  if (done != nullptr) *done = 0;
  return 0;
}
OrvanBool ORVAN_API MissingPurge(ComHandle, std::uint32_t) {
  return 0;
}
OrvanBool ORVAN_API MissingStatus(ComHandle, std::uint32_t*) {
  return 0;
}
constexpr ChannelFunctions kMissing = {MissingRead, MissingWrite, MissingPurge, MissingStatus};

std::mutex g_mutex;
// At most one of the two flags is true: a replaced table keeps the loader out, and replacing it
// clears g_bound.
bool g_replaced = false;
bool g_bound = false;
ChannelFunctions g_functions = kMissing;

// The driver's module: the one already in the process (it loaded the bridge), else loaded.
plat::Module DriverModule() {
  if (plat::Module m = plat::findLoadedModule(kDriverModule)) return m;
  return plat::loadLibrary(kDriverModule);
}

bool BindFromLoader(ChannelFunctions* out) {
  plat::Module module = DriverModule();
  if (module == nullptr) return false;
  void* slots[4] = {};
  // A result of 0 or more counts as a failure. *out is filled only after all four are found, so no
  // half-bound table can come into force.
  if (plat::resolveExports(module, kDriverExports, &DriverExport::name, slots) >= 0) return false;
  out->read = reinterpret_cast<OrvanReadFileFn>(slots[0]);
  out->write = reinterpret_cast<OrvanWriteFileFn>(slots[1]);
  out->purge = reinterpret_cast<OrvanPurgeCommFn>(slots[2]);
  out->status = reinterpret_cast<OrvanGetCommModemStatusFn>(slots[3]);
  return true;
}

}  // namespace

bool BoundChannelFunctions(ChannelFunctions* functions) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_replaced && !g_bound) {
    ChannelFunctions found = kMissing;
    g_bound = BindFromLoader(&found);
    g_functions = g_bound ? found : kMissing;
  }
  *functions = g_functions;
  // The table is copied out under the lock, so a later SetChannelFunctions does not change what
  // this caller holds.
  return g_replaced || g_bound;
}

AlternateCommApiSet ChannelApiSet(const ChannelFunctions& functions) {
  AlternateCommApiSet set{};
  set.dwSize = sizeof(AlternateCommApiSet);
  set.pfnReadFile = functions.read;
  set.pfnWriteFile = functions.write;
  set.pfnPurgeComm = functions.purge;
  set.pfnGetCommModemStatus = functions.status;
  return set;
}

void SetChannelFunctions(const ChannelFunctions* functions) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // A null table clears both flags, which makes the next BoundChannelFunctions search the driver
  // again.
  g_replaced = functions != nullptr;
  g_bound = false;
  g_functions = functions != nullptr ? *functions : kMissing;
}

}  // namespace zelkmb
