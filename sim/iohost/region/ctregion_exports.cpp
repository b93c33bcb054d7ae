// The CTRegion module of the I/O server stand-in. A driver takes these functions by ordinal
// (Windows, CTRegion.def) or by their fixed symbol names (POSIX, libCTRegion.so); each one
// forwards to the host that bound itself with CTRegionStandIn_Bind. With no host bound they
// fail safely: no record, no bytes, a failure code, the caller's default.
#include <atomic>

#include "region_binding.h"

namespace {

// Forwards each exported C function to one function table that the host installs, held in a single
// atomic pointer that all calls share. An export loads the pointer once, keeps it in a local, and
// either calls through it or returns its fixed fallback. The table is not copied, so the host has
// to keep it alive for as long as a driver may still be inside a call. Calls made before the bind
// or after the unbind get the fallbacks.
std::atomic<const zelk::ctregion::Api*> bound{nullptr};

// The acquire pairs with the release in the bind, so a caller that sees the pointer also sees the
// filled table. Callers must not load twice within one export: an unbind between the test and the
// call would leave them a null table.
const zelk::ctregion::Api* api() {
  return bound.load(std::memory_order_acquire);
}

constexpr std::int16_t kNoHost = 6;  // the host's code for an unknown port handle

}  // namespace

using zelk::ChannelFunction;
using zelk::CommandRecord;
using zelk::HostQueue;

extern "C" {

// Replaces the table at once without waiting for calls already running; those finish on the table
// they loaded.
ZELK_EXPORT void ZELK_CDECL CTRegionStandIn_Bind(const zelk::ctregion::Api* table) {
  bound.store(table, std::memory_order_release);
}

ZELK_EXPORT void ZELK_CDECL CTRegion_ReportError(CommandRecord* record) {
  if (const auto* a = api()) a->reportError(record);
}

// Without a host the result is 0 whatever the initial value, not the initial value itself.
ZELK_EXPORT std::uint16_t ZELK_CDECL CTRegion_Crc16(std::int16_t method, std::uint16_t initial,
                                                    const std::uint8_t* bytes,
                                                    std::int16_t length) {
  const auto* a = api();
  return a ? a->crc16(method, initial, bytes, length) : 0;
}

ZELK_EXPORT void ZELK_CDECL CTRegion_QueueAppend(HostQueue* queue, CommandRecord* record) {
  if (const auto* a = api()) a->queueAppend(queue, record);
}

// The null here agrees with the 0 of CTRegion_QueueNotEmpty, so a loop that drains a queue ends at
// once when no host is bound.
ZELK_EXPORT CommandRecord* ZELK_CDECL CTRegion_QueueTakeHead(HostQueue* queue) {
  const auto* a = api();
  return a ? a->queueTakeHead(queue) : nullptr;
}

ZELK_EXPORT std::uint8_t ZELK_CDECL CTRegion_QueueRemove(HostQueue* queue, CommandRecord* record) {
  const auto* a = api();
  return a ? a->queueRemove(queue, record) : 0;
}

ZELK_EXPORT std::int16_t ZELK_CDECL CTRegion_QueueNotEmpty(HostQueue* queue) {
  const auto* a = api();
  return a ? a->queueNotEmpty(queue) : 0;
}

ZELK_EXPORT CommandRecord* ZELK_CDECL CTRegion_QueueHead(HostQueue* queue) {
  const auto* a = api();
  return a ? a->queueHead(queue) : nullptr;
}

ZELK_EXPORT CommandRecord* ZELK_CDECL CTRegion_QueueNext(CommandRecord* record) {
  const auto* a = api();
  return a ? a->queueNext(record) : nullptr;
}

ZELK_EXPORT std::int16_t ZELK_CDECL CTRegion_PortOpen(const char* portName,
                                                      std::int16_t* portHandle,
                                                      std::int16_t* portParameter) {
  const auto* a = api();
  return a ? a->portOpen(portName, portHandle, portParameter) : kNoHost;
}

ZELK_EXPORT std::int16_t ZELK_CDECL CTRegion_PortNotify(std::int16_t portHandle, ChannelFunction f,
                                                        std::int16_t channel, std::int16_t mode) {
  const auto* a = api();
  return a ? a->portNotify(portHandle, f, channel, mode) : kNoHost;
}

ZELK_EXPORT std::int16_t ZELK_CDECL CTRegion_PortPurge(std::int16_t portHandle) {
  const auto* a = api();
  return a ? a->portPurge(portHandle) : kNoHost;
}

ZELK_EXPORT std::int16_t ZELK_CDECL CTRegion_PortRead(std::int16_t portHandle, std::uint8_t* buffer,
                                                      std::int16_t* count) {
  const auto* a = api();
  if (a) return a->portRead(portHandle, buffer, count);
  // The count is cleared so that a caller looking at it before the return code takes no stale
  // bytes from the buffer. A null count is tolerated on this path; a bound host receives the
  // pointer as it came.
  if (count != nullptr) *count = 0;
  return kNoHost;
}

ZELK_EXPORT std::int16_t ZELK_CDECL CTRegion_PortWrite(std::int16_t portHandle,
                                                       const std::uint8_t* bytes,
                                                       std::int16_t length) {
  const auto* a = api();
  return a ? a->portWrite(portHandle, bytes, length) : 0;
}

ZELK_EXPORT std::int32_t ZELK_CDECL CTRegion_Command2(std::int16_t* portHandle,
                                                      CommandRecord* record) {
  const auto* a = api();
  return a ? a->command2(portHandle, record) : kNoHost;
}

// The fallback is the caller's own pointer, not a copy, so it lives only as long as the caller's
// text.
ZELK_EXPORT const char* ZELK_CDECL CTRegion_IniText(const char* section, const char* key,
                                                    const char* defaultText) {
  const auto* a = api();
  return a ? a->iniText(section, key, defaultText) : defaultText;
}

ZELK_EXPORT std::int32_t ZELK_CDECL CTRegion_IniNumber(const char* section, const char* key,
                                                       std::int32_t defaultNumber) {
  const auto* a = api();
  return a ? a->iniNumber(section, key, defaultNumber) : defaultNumber;
}

}  // extern "C"
