// The RTU's alert stack: one slot at a time, or every stored alert of a range of codes (with
// the layout each was answered in, when asked).
#include <cstring>

#include "engine/device_exchange.h"
#include "library/library_heap.h"
#include "orvan.h"
#include "services/alert_answer.h"
#include "services/device_reads.h"

namespace orvan {
namespace {

constexpr std::uint8_t kReadAlert = 0x21;
constexpr std::int32_t kSlots = 256;
constexpr std::int32_t kDefault = -1000;
// The alert counters: words of variable type 29 at index 16 (alerts stored) and 17 (newest code).
constexpr std::int32_t kCounterType = 29;
constexpr std::int32_t kCounterIndex = 16;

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
Status ReadStackWindow(ComHandle handle, std::int32_t deviceType, std::uint8_t station,
                       OrvanBool checkCarrier, StackWindow* window) {
  std::int32_t counters[2] = {0, 0};
  const Status read =
      Read(handle, deviceType, station, kCounterType, kCounterIndex, 2, counters, checkCarrier);
  if (read != kOk) return read;
  if (counters[0] > kSlots || counters[1] >= kSlots) return ORVAN_E_MEMORY_CORRUPTED;
  window->stored = counters[0];
  window->newest = counters[1];
  window->oldest = window->newest - window->stored + 1;
  if (window->oldest < 0) window->oldest += kSlots;
  return kOk;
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

// Reads the stored alerts of first..last into records and, when formats is not null, their
// answer layouts into formats; *filled counts them. Empty slots are skipped; any other failure
// ends the reading with its error.
Status ReadRange(ComHandle handle, std::int32_t deviceType, std::uint8_t station,
                 const StackWindow& window, std::int32_t first, std::int32_t last,
                 OrvanBool checkCarrier, AlertRecord* records, std::int32_t* formats,
                 std::int32_t* filled) {
  *filled = 0;
  for (std::int32_t c = first; c <= last; ++c) {
    const std::int32_t slot = c % kSlots;
    if (!window.holds(slot)) continue;
    const Status read = ReadAlertByAbsoluteCode(
        handle, deviceType, station, static_cast<std::uint32_t>(slot), &records[*filled],
        checkCarrier, formats != nullptr ? &formats[*filled] : nullptr);
    if (read == kOk) {
      ++*filled;
    } else if (read != ORVAN_E_ILLEGAL_DATA_VALUE) {
      return read;
    }
  }
  return kOk;
}

// A zero-filled block of n elements for the caller (one byte when n is 0), or nullptr.
template <typename T>
T* AllocateZeroed(std::int32_t n) {
  const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(T);
  void* block = AllocateForCaller(bytes);
  if (block != nullptr) std::memset(block, 0, bytes);
  return static_cast<T*>(block);
}

}  // namespace

Status ReadAlertByAbsoluteCode(ComHandle handle, std::int32_t deviceType, std::uint8_t station,
                               std::uint32_t code, AlertRecord* record, OrvanBool checkCarrier,
                               std::int32_t* format) {
  PrepareAlertDates();
  const Status gate = DeviceTypeGate(deviceType);
  if (gate != kOk) return gate;
  if (record == nullptr) return ORVAN_E_INVALID_ARGUMENT;
  const std::uint8_t slot = static_cast<std::uint8_t>(code & 0xFFu);
  const std::uint8_t frame[3] = {station, kReadAlert, slot};
  DeviceAnswer answer;
  const Status exchanged = ExchangeWithDevice(handle, frame, sizeof frame, &answer, checkCarrier);
  if (exchanged != kOk) return exchanged;
  if (!answer.has(2)) return ORVAN_E_COMM;
  // The byte count, bounded by the bytes that arrived.
  const std::size_t arrived = answer.contentLength() - 3;
  const std::size_t n = std::min<std::size_t>(answer.bytes[2], arrived);
  return DecodeAlertAnswer(answer.bytes + 3, n, slot, record, format);
}

namespace {

// The range read of both range exports; formats, when not null, receives an array of the records'
// answer layouts, index for index. On failure every output is null and *count 0.
Status ReadMultipleAlerts(ComHandle handle, std::int32_t deviceType, std::uint8_t station,
                          std::int32_t first, std::int32_t last, AlertRecord** records,
                          std::int32_t** formats, std::int32_t* count, OrvanBool checkCarrier) {
  if (records == nullptr || count == nullptr) return ORVAN_E_INVALID_ARGUMENT;
  *records = nullptr;
  *count = 0;
  if (formats != nullptr) *formats = nullptr;
  const Status gate = DeviceTypeGate(deviceType);
  if (gate != kOk) return gate;
  if (first >= kSlots || last >= kSlots) return ORVAN_E_INVALID_ARGUMENT;
  if (first < 0 && last < 0 && first != kDefault && last != kDefault) {
    return ORVAN_E_INVALID_ARGUMENT;
  }
  StackWindow window;
  const Status counted = ReadStackWindow(handle, deviceType, station, checkCarrier, &window);
  if (counted != kOk) return counted;
  std::int32_t slots = 0;
  if (window.stored > 0) {
    ResolveRange(window, &first, &last);
    slots = last - first + 1;
  }
  auto* array = AllocateZeroed<AlertRecord>(slots);
  std::int32_t* layouts = formats != nullptr ? AllocateZeroed<std::int32_t>(slots) : nullptr;
  Status read = kOk;
  if (array == nullptr || (formats != nullptr && layouts == nullptr)) read = ORVAN_E_OUT_OF_MEMORY;
  std::int32_t filled = 0;
  if (read == kOk && slots > 0) {
    read = ReadRange(handle, deviceType, station, window, first, last, checkCarrier, array, layouts,
                     &filled);
  }
  if (read != kOk) {
    FreeForCaller(array);
    FreeForCaller(layouts);
    return read;
  }
  *records = array;
  if (formats != nullptr) *formats = layouts;
  *count = filled;
  return kOk;
}

}  // namespace
}  // namespace orvan

OrvanBool ORVAN_API OrvanReadAlertByAbsoluteCode(ComHandle handle, int32_t deviceType,
                                                 uint8_t station, uint32_t code,
                                                 AlertRecord* record, OrvanBool checkCarrier) {
  return orvan::FinishCall(
      orvan::ReadAlertByAbsoluteCode(handle, deviceType, station, code, record, checkCarrier));
}

OrvanBool ORVAN_API OrvanReadMultipleAlerts(ComHandle handle, int32_t deviceType, uint8_t station,
                                            int32_t first, int32_t last, AlertRecord** records,
                                            int32_t* count, OrvanBool checkCarrier) {
  return orvan::FinishCall(orvan::ReadMultipleAlerts(handle, deviceType, station, first, last,
                                                     records, nullptr, count, checkCarrier));
}

OrvanBool ORVAN_API OrvanReadMultipleAlertsWithFormat(ComHandle handle, int32_t deviceType,
                                                      uint8_t station, int32_t first, int32_t last,
                                                      AlertRecord** records, int32_t** formats,
                                                      int32_t* count, OrvanBool checkCarrier) {
  if (formats == nullptr) return orvan::FinishCall(ORVAN_E_INVALID_ARGUMENT);
  return orvan::FinishCall(orvan::ReadMultipleAlerts(handle, deviceType, station, first, last,
                                                     records, formats, count, checkCarrier));
}
