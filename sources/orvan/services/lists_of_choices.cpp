// Lists of choices: numbered text lists that an RTU gives page by page, read into one block of
// fixed-size items.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/device_exchange.h"
#include "library/library_heap.h"
#include "orvan.h"
#include "platform/codepage.h"

namespace orvan {
namespace {

constexpr std::uint16_t kFirstPage = 0x00FF;
constexpr std::uint8_t kMorePagesBit = 0x80;
constexpr std::uint8_t kVersionMask = 0x0F;
// Answer bytes: 3 the first data byte, 4 flags, 7 the item length, items from 8.
constexpr std::size_t kFlagsByte = 4;
constexpr std::size_t kItemLengthByte = 7;
constexpr std::size_t kFirstItemByte = 8;

struct ListBuild {
  std::vector<char> block;  // items of stride itemLength + 1
  std::size_t itemLength = 0;
  std::uint32_t count = 0;
};

bool AllDots(const DeviceAnswer& a) {
  for (std::size_t i = 3; i < a.contentLength(); ++i) {
    if (a.bytes[i] != '.') return false;
  }
  return true;
}

// One item: at most length characters up to a NUL, from the OEM to the ANSI code page, trailing
// blanks removed (the first character is always kept).
void TakeItem(const std::uint8_t* text, std::size_t length, char* slot) {
  std::size_t n = 0;
  while (n < length && text[n] != 0) ++n;
  std::string ansi = plat::oemToAnsi(std::string(reinterpret_cast<const char*>(text), n));
  ansi.resize(n);  // the conversion is byte for byte; the slot holds length + 1 bytes
  std::memcpy(slot, ansi.data(), n);
  slot[n] = '\0';
  for (std::size_t i = length - 1; i >= 1; --i) {
    if (slot[i] != ' ' && slot[i] != '\0') break;
    slot[i] = '\0';
  }
}

// Checks one page and adds its items. *more tells whether another page follows.
Status TakePage(const DeviceAnswer& a, std::uint8_t* firstDataByte, ListBuild* list, bool* more) {
  if (!a.has(3)) return ORVAN_E_COMM;  // not even a first data byte
  if (firstDataByte != nullptr) *firstDataByte = a.bytes[3];
  if (a.bytes[3] == '.' && AllDots(a)) return ORVAN_E_ILLEGAL_DATA_ADDRESS;
  if (!a.has(kFlagsByte)) return ORVAN_E_COMM;
  if ((a.bytes[kFlagsByte] & kVersionMask) != 0) return ORVAN_E_UNKNOWN_ANSWER_VERSION;
  if (!a.has(kItemLengthByte)) return ORVAN_E_COMM;
  *more = (a.bytes[kFlagsByte] & kMorePagesBit) != 0;
  const std::size_t itemLength = a.bytes[kItemLengthByte];
  const std::size_t itemBytes = a.contentLength() - kFirstItemByte;
  if (itemLength == 0 || itemBytes % itemLength != 0) return ORVAN_E_ILLEGAL_DATA_VALUE;
  // The block has one stride: a page with another item length cannot join it.
  if (list->count > 0 && itemLength != list->itemLength) return ORVAN_E_ILLEGAL_DATA_VALUE;
  list->itemLength = itemLength;
  const std::size_t items = itemBytes / itemLength;
  const std::size_t stride = itemLength + 1;
  list->block.resize((list->count + items) * stride);
  for (std::size_t i = 0; i < items; ++i) {
    TakeItem(a.bytes + kFirstItemByte + i * itemLength, itemLength,
             list->block.data() + (list->count + i) * stride);
  }
  list->count += static_cast<std::uint32_t>(items);
  return kOk;
}

Status ReadList(ComHandle handle, std::uint8_t station, std::uint16_t listNumber,
                std::uint8_t* firstDataByte, ListBuild* list, OrvanBool checkCarrier) {
  std::uint32_t page = kFirstPage;
  for (;;) {
    const std::uint8_t frame[] = {station,
                                  0x04,
                                  static_cast<std::uint8_t>(listNumber >> 8),
                                  static_cast<std::uint8_t>(listNumber & 0xFF),
                                  static_cast<std::uint8_t>(page >> 8),
                                  static_cast<std::uint8_t>(page & 0xFF)};
    DeviceAnswer a;
    const Status exchanged = ExchangeWithDevice(handle, frame, sizeof frame, &a, checkCarrier);
    if (exchanged != kOk) return exchanged;
    bool more = false;
    const Status taken = TakePage(a, firstDataByte, list, &more);
    if (taken != kOk) return taken;
    if (!more) return kOk;
    // The selectors run from 0x00FF down to 0x0000: an RTU that announces more after the last
    // one is not believed.
    if (page == 0) return ORVAN_E_ILLEGAL_DATA_VALUE;
    --page;
  }
}

Status GetListOfChoices(ComHandle handle, std::uint32_t station, std::uint32_t listNumber,
                        std::uint8_t* firstDataByte, std::uint32_t* count, std::uint32_t* itemSize,
                        char** items, OrvanBool checkCarrier) {
  if (count != nullptr) *count = 0;  // before anything else
  if (count == nullptr || itemSize == nullptr || items == nullptr) return ORVAN_E_INVALID_ARGUMENT;
  try {
    ListBuild list;
    const Status read =
        ReadList(handle, StationByte(station), static_cast<std::uint16_t>(listNumber & 0xFFFFu),
                 firstDataByte, &list, checkCarrier);
    if (read != kOk) return read;
    auto* block = static_cast<char*>(AllocateForCaller(list.block.size()));
    if (block == nullptr) return ORVAN_E_OUT_OF_MEMORY;
    if (!list.block.empty()) std::memcpy(block, list.block.data(), list.block.size());
    *count = list.count;
    *itemSize = static_cast<std::uint32_t>(list.itemLength + 1);
    *items = block;
    return kOk;
  } catch (const std::bad_alloc&) {
    return ORVAN_E_OUT_OF_MEMORY;
  }
}

}  // namespace
}  // namespace orvan

extern "C" OrvanBool ORVAN_API OrvanGetListOfChoicesA(ComHandle handle, uint32_t station,
                                                      uint32_t listNumber, uint8_t* firstDataByte,
                                                      uint32_t* count, uint32_t* itemSize,
                                                      char** items, OrvanBool checkCarrier) {
  return orvan::FinishCall(orvan::GetListOfChoices(handle, station, listNumber, firstDataByte,
                                                   count, itemSize, items, checkCarrier));
}
