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
#include "platform/last_error.h"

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

bool Fail(std::uint32_t code) {
  plat::setLastError(code);
  return false;
}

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
bool TakePage(const DeviceAnswer& a, std::uint8_t* firstDataByte, ListBuild* list, bool* more) {
  if (!a.has(3)) return Fail(ORVAN_E_COMM);  // not even a first data byte
  if (firstDataByte != nullptr) *firstDataByte = a.bytes[3];
  if (a.bytes[3] == '.' && AllDots(a)) return Fail(ORVAN_E_ILLEGAL_DATA_ADDRESS);
  if (!a.has(kFlagsByte)) return Fail(ORVAN_E_COMM);
  if ((a.bytes[kFlagsByte] & kVersionMask) != 0) return Fail(ORVAN_E_UNKNOWN_ANSWER_VERSION);
  if (!a.has(kItemLengthByte)) return Fail(ORVAN_E_COMM);
  *more = (a.bytes[kFlagsByte] & kMorePagesBit) != 0;
  const std::size_t itemLength = a.bytes[kItemLengthByte];
  const std::size_t itemBytes = a.contentLength() - kFirstItemByte;
  if (itemLength == 0 || itemBytes % itemLength != 0) return Fail(ORVAN_E_ILLEGAL_DATA_VALUE);
  // The block has one stride: a page with another item length cannot join it.
  if (list->count > 0 && itemLength != list->itemLength) return Fail(ORVAN_E_ILLEGAL_DATA_VALUE);
  list->itemLength = itemLength;
  const std::size_t items = itemBytes / itemLength;
  const std::size_t stride = itemLength + 1;
  list->block.resize((list->count + items) * stride);
  for (std::size_t i = 0; i < items; ++i) {
    TakeItem(a.bytes + kFirstItemByte + i * itemLength, itemLength,
             list->block.data() + (list->count + i) * stride);
  }
  list->count += static_cast<std::uint32_t>(items);
  return true;
}

bool ReadList(ComHandle handle, std::uint8_t station, std::uint16_t listNumber,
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
    if (Status s = ExchangeWithDevice(handle, frame, sizeof frame, &a, checkCarrier); s != kOk) {
      plat::setLastError(s);
      return false;
    }
    bool more = false;
    if (!TakePage(a, firstDataByte, list, &more)) return false;
    if (!more) return true;
    // The selectors run from 0x00FF down to 0x0000: an RTU that announces more after the last
    // one is not believed.
    if (page == 0) return Fail(ORVAN_E_ILLEGAL_DATA_VALUE);
    --page;
  }
}

}  // namespace
}  // namespace orvan

extern "C" OrvanBool ORVAN_API OrvanGetListOfChoicesA(ComHandle handle, uint32_t station,
                                                      uint32_t listNumber, uint8_t* firstDataByte,
                                                      uint32_t* count, uint32_t* itemSize,
                                                      char** items, OrvanBool checkCarrier) {
  if (count != nullptr) *count = 0;  // before anything else
  if (count == nullptr || itemSize == nullptr || items == nullptr) {
    plat::setLastError(ORVAN_E_INVALID_ARGUMENT);
    return 0;
  }
  try {
    orvan::ListBuild list;
    if (!orvan::ReadList(handle, orvan::StationByte(station),
                         static_cast<std::uint16_t>(listNumber & 0xFFFFu), firstDataByte, &list,
                         checkCarrier)) {
      return 0;
    }
    auto* block = static_cast<char*>(orvan::AllocateForCaller(list.block.size()));
    if (block == nullptr) {
      plat::setLastError(ORVAN_E_OUT_OF_MEMORY);
      return 0;
    }
    if (!list.block.empty()) std::memcpy(block, list.block.data(), list.block.size());
    *count = list.count;
    *itemSize = static_cast<uint32_t>(list.itemLength + 1);
    *items = block;
    return 1;
  } catch (const std::bad_alloc&) {
    plat::setLastError(ORVAN_E_OUT_OF_MEMORY);
    return 0;
  }
}
