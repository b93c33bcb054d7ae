// The host's CTRegion functions, bound into the CTRegion module for the driver to find.
#include <string>

#include "../region/region_binding.h"
#include "host_parts.h"
#include "iohost/crc16.h"

namespace iohost {
namespace {

// Gives the driver plain functions that look up the current Host on each call and forward to its
// record queues, port table or ini settings. Without a host, most of them return a harmless
// default: null, 0, the caller's own default or kBadHandle. The functions are collected in one
// constant table, which regionFunctions() hands out and bindRegion() passes to the CTRegion
// module.
Host* host() {
  return Host::current();
}

void ZELK_CDECL reportError(zelk::CommandRecord* record) {
  hostReport(record);
}

std::uint16_t ZELK_CDECL crc16(std::int16_t method, std::uint16_t initial,
                               const std::uint8_t* bytes, std::int16_t length) {
  if (Host* h = host()) {
    if (method != zelk::ctregion::kCrcMethodModbus) {
      h->noteFault("CRC method " + std::to_string(method) + " is not the Modbus CRC");
      return 0;
    }
    if (bytes == nullptr && length > 0) {
      h->noteFault("CRC of no bytes");
      return 0;
    }
  }
  // A length of 0 or less returns the initial value unchanged; it also keeps a negative length
  // from becoming a huge size_t in the cast.
  return length <= 0 ? initial : modbusCrc16(bytes, static_cast<std::size_t>(length), initial);
}

void ZELK_CDECL queueAppend(zelk::HostQueue* queue, zelk::CommandRecord* record) {
  if (Host* h = host()) h->parts().queues.append(queue, record);
}

zelk::CommandRecord* ZELK_CDECL queueTakeHead(zelk::HostQueue* queue) {
  Host* h = host();
  return h ? h->parts().queues.takeHead(queue) : nullptr;
}

std::uint8_t ZELK_CDECL queueRemove(zelk::HostQueue* queue, zelk::CommandRecord* record) {
  Host* h = host();
  // The conditional applies to the whole && expression, so having no host and finding the record
  // in another queue both give 0.
  return h && h->parts().queues.remove(queue, record) ? 1 : 0;
}

std::int16_t ZELK_CDECL queueNotEmpty(zelk::HostQueue* queue) {
  Host* h = host();
  return h && h->parts().queues.notEmpty(queue) ? 1 : 0;
}

zelk::CommandRecord* ZELK_CDECL queueHead(zelk::HostQueue* queue) {
  Host* h = host();
  return h ? h->parts().queues.head(queue) : nullptr;
}

zelk::CommandRecord* ZELK_CDECL queueNext(zelk::CommandRecord* record) {
  Host* h = host();
  return h ? h->parts().queues.next(record) : nullptr;
}

std::int16_t ZELK_CDECL portOpen(const char* name, std::int16_t* portHandle,
                                 std::int16_t* /*portParameter: the host's, left as it is*/) {
  Host* h = host();
  return h ? h->parts().ports.open(name, portHandle) : portcode::kBadHandle;
}

std::int16_t ZELK_CDECL portNotify(std::int16_t portHandle, zelk::ChannelFunction f,
                                   std::int16_t channel, std::int16_t mode) {
  Host* h = host();
  return h ? h->parts().ports.notify(portHandle, f, channel, mode) : portcode::kBadHandle;
}

std::int16_t ZELK_CDECL portPurge(std::int16_t portHandle) {
  Host* h = host();
  return h ? h->parts().ports.purge(portHandle) : portcode::kBadHandle;
}

std::int16_t ZELK_CDECL portRead(std::int16_t portHandle, std::uint8_t* buffer,
                                 std::int16_t* count) {
  Host* h = host();
  if (h) return h->parts().ports.read(portHandle, buffer, count);
  // The count is cleared so that the caller does not take its requested size for bytes received.
  if (count != nullptr) *count = 0;
  return portcode::kBadHandle;
}

std::int16_t ZELK_CDECL portWrite(std::int16_t portHandle, const std::uint8_t* bytes,
                                  std::int16_t length) {
  Host* h = host();
  // Having no host gives 0 here, unlike the other port functions, which return kBadHandle.
  return h ? h->parts().ports.write(portHandle, bytes, length) : 0;
}

// The host's own handling of command 2 (line start for the channel's port): the port must be
// open; the record completes with status 0, or 1 when the port is unknown.
std::int32_t ZELK_CDECL command2(std::int16_t* portHandle, zelk::CommandRecord* record) {
  Host* h = host();
  if (h == nullptr || record == nullptr) return portcode::kBadHandle;
  // A null pointer is looked up as handle -1, so it takes the same path as other handles instead
  // of being dereferenced.
  std::int16_t handle = portHandle != nullptr ? *portHandle : static_cast<std::int16_t>(-1);
  zelk::ChannelFunction f;
  std::int16_t channel, pollChannel;
  // Only the returned bool matters here; the function and channels are fetched because receiver()
  // needs somewhere to put them.
  bool known = h->parts().ports.receiver(handle, &f, &channel, &pollChannel);
  if (!known) h->noteFault("command 2 for unknown port handle " + std::to_string(handle));
  record->status = known ? 0 : 1;
  record->status2 = 0;
  // Status and busy are settled before the completion is called, so the callback sees a finished
  // record. The record is not touched after the callback, and the return value comes from a local.
  record->busy = 0;
  if (record->completion != nullptr) record->completion(record);
  return known ? portcode::kOk : portcode::kBadHandle;
}

const char* ZELK_CDECL iniText(const char* section, const char* key, const char* defaultText) {
  // Valid until the next call on the same thread.
  thread_local std::string value;
  const char* fallback = defaultText != nullptr ? defaultText : "";
  Host* h = host();
  if (h == nullptr || section == nullptr || key == nullptr) return fallback;
  // The text is copied into the thread's own string so that the returned pointer outlives this
  // call. The early return above hands back the caller's default pointer or a literal instead.
  value = h->ini().text(section, key, fallback);
  return value.c_str();
}

std::int32_t ZELK_CDECL iniNumber(const char* section, const char* key,
                                  std::int32_t defaultNumber) {
  Host* h = host();
  if (h == nullptr || section == nullptr || key == nullptr) return defaultNumber;
  return h->ini().number(section, key, defaultNumber);
}

// The entries are matched to the members of Api by position. queueTakeHead and queueHead have the
// same signature, so swapping them would still compile, but looking at a head would then remove
// it.
const zelk::ctregion::Api kApi = {
    reportError, crc16,     queueAppend, queueTakeHead, queueRemove, queueNotEmpty,
    queueHead,   queueNext, portOpen,    portNotify,    portPurge,   portRead,
    portWrite,   command2,  iniText,     iniNumber,
};

}  // namespace

// The table has static storage, so its address can be kept after the call.
const zelk::ctregion::Api& regionFunctions() {
  return kApi;
}

void bindRegion(const zelk::ctregion::Api* api) {
  CTRegionStandIn_Bind(api);
}

}  // namespace iohost
