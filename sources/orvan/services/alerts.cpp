// The RTU's alert stack: one slot at a time, or every stored alert of a range of codes.
#include <cstring>

#include "engine/device_exchange.h"
#include "library/library_heap.h"
#include "orvan.h"
#include "platform/last_error.h"
#include "services/alert_answer.h"

namespace orvan {
namespace {

constexpr std::uint8_t kReadAlert = 0x21;
constexpr std::int32_t kSlots = 256;
constexpr std::int32_t kDefault = -1000;
// The alert counters: words of variable type 29 at index 16 (alerts stored) and 17 (newest code).
constexpr std::int32_t kCounterType = 29;
constexpr std::int32_t kCounterIndex = 16;

OrvanBool Fail(std::uint32_t code) {
  plat::setLastError(code);
  return 0;
}

// The codes in use: the circular window from the oldest to the newest stored alert.
struct StackWindow {
  std::int32_t stored;
  std::int32_t oldest;
  std::int32_t newest;

  bool holds(std::int32_t slot) const {
    if (oldest <= newest) return slot >= oldest && slot <= newest;
    return slot >= oldest || slot <= newest;
  }
};

// Reads the counters; a stack that claims more than 256 alerts or a code beyond 255 is refused.
bool ReadStackWindow(ComHandle handle, std::int32_t deviceType, std::uint8_t station,
                     OrvanBool checkCarrier, StackWindow* window) {
  std::int32_t counters[2] = {0, 0};
  if (!OrvanRead(handle, deviceType, station, kCounterType, kCounterIndex, 2, counters,
                 checkCarrier)) {
    return false;
  }
  if (counters[0] > kSlots || counters[1] >= kSlots) return Fail(ORVAN_E_MEMORY_CORRUPTED);
  window->stored = counters[0];
  window->newest = counters[1];
  window->oldest = window->newest - window->stored + 1;
  if (window->oldest < 0) window->oldest += kSlots;
  return true;
}

// n of a relative bound -n, clamped to the alerts stored.
std::int32_t RelativeCount(std::int32_t bound, std::int32_t stored) {
  const std::int64_t n = -static_cast<std::int64_t>(bound);
  return n > stored ? stored : static_cast<std::int32_t>(n);
}

// Turns the caller's first and last into codes; last may end above 255 (the range wraps).
void ResolveRange(const StackWindow& w, std::int32_t* first, std::int32_t* last) {
  if (*last == kDefault) *last = w.newest;
  if (*first == kDefault) *first = w.oldest;
  if (*first < 0) {
    *first = *last - RelativeCount(*first, w.stored) + 1;
    if (*first < 0) *first += kSlots;
  }
  if (*last < 0) {
    *last = *first + RelativeCount(*last, w.stored) - 1;
    if (*last >= kSlots) *last -= kSlots;
  }
  if (*last < *first) *last += kSlots;
}

// Reads the stored alerts of first..last into records; *filled counts them. Empty slots are
// skipped; any other failure ends the reading with its error.
bool ReadRange(ComHandle handle, std::int32_t deviceType, std::uint8_t station,
               const StackWindow& window, std::int32_t first, std::int32_t last,
               OrvanBool checkCarrier, AlertRecord* records, std::int32_t* filled) {
  *filled = 0;
  for (std::int32_t c = first; c <= last; ++c) {
    const std::int32_t slot = c % kSlots;
    if (!window.holds(slot)) continue;
    if (OrvanReadAlertByAbsoluteCode(handle, deviceType, station, static_cast<std::uint32_t>(slot),
                                     &records[*filled], checkCarrier)) {
      ++*filled;
    } else if (plat::getLastError() != ORVAN_E_ILLEGAL_DATA_VALUE) {
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace orvan

using namespace orvan;

OrvanBool ORVAN_API OrvanReadAlertByAbsoluteCode(ComHandle handle, int32_t deviceType,
                                                 uint8_t station, uint32_t code,
                                                 AlertRecord* record, OrvanBool checkCarrier) {
  PrepareAlertDates();
  if (!PassesDeviceTypeGate(deviceType)) return 0;
  if (record == nullptr) return Fail(ORVAN_E_INVALID_ARGUMENT);
  const std::uint8_t slot = static_cast<std::uint8_t>(code & 0xFFu);
  const std::uint8_t frame[3] = {station, kReadAlert, slot};
  DeviceAnswer answer;
  if (Status s = ExchangeWithDevice(handle, frame, sizeof frame, &answer, checkCarrier); s != kOk) {
    plat::setLastError(s);
    return 0;
  }
  if (!answer.has(2)) return Fail(ORVAN_E_COMM);
  // The byte count, bounded by the bytes that arrived.
  const std::size_t arrived = answer.contentLength() - 3;
  const std::size_t n = std::min<std::size_t>(answer.bytes[2], arrived);
  const std::uint32_t error = DecodeAlertAnswer(answer.bytes + 3, n, slot, record);
  return error == 0 ? 1 : Fail(error);
}

OrvanBool ORVAN_API OrvanReadMultipleAlerts(ComHandle handle, int32_t deviceType, uint8_t station,
                                            int32_t first, int32_t last, AlertRecord** records,
                                            int32_t* count, OrvanBool checkCarrier) {
  if (records == nullptr || count == nullptr) return Fail(ORVAN_E_INVALID_ARGUMENT);
  *records = nullptr;
  *count = 0;
  if (!PassesDeviceTypeGate(deviceType)) return 0;
  if (first >= kSlots || last >= kSlots) return Fail(ORVAN_E_INVALID_ARGUMENT);
  if (first < 0 && last < 0 && first != kDefault && last != kDefault) {
    return Fail(ORVAN_E_INVALID_ARGUMENT);
  }
  StackWindow window;
  if (!ReadStackWindow(handle, deviceType, station, checkCarrier, &window)) return 0;
  std::int32_t slots = 0;
  if (window.stored > 0) {
    ResolveRange(window, &first, &last);
    slots = last - first + 1;
  }
  const std::size_t bytes = static_cast<std::size_t>(slots) * sizeof(AlertRecord);
  auto* array = static_cast<AlertRecord*>(AllocateForCaller(bytes));
  if (array == nullptr) return Fail(ORVAN_E_OUT_OF_MEMORY);
  std::memset(array, 0, bytes);
  std::int32_t filled = 0;
  if (slots > 0 &&
      !ReadRange(handle, deviceType, station, window, first, last, checkCarrier, array, &filled)) {
    const std::uint32_t error = plat::getLastError();
    OrvanFree(array);
    return Fail(error);
  }
  *records = array;
  *count = filled;
  return 1;
}
