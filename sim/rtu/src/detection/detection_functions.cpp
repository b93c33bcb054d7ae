// The functions for lists of choices: page selectors over the read of input registers.
#include <algorithm>

#include "rtu_sim/lists_state.h"
#include "rtu_sim/zelk_functions.h"

// Functions of the simulated RTUs for lists of choices: page selectors over the read of input
// registers (function 4). Detection needs no function of its own: the model's required line
// (RtuModel::setRequiredLine) makes the RTU deaf at other speeds and parities.

namespace rtusim {
namespace {

// Function 4 serves two purposes here: a plain register read goes on to the handler that was
// installed before, while a quantity word inside the page selector range asks for one page of a
// list. Such a page comes from listPageData, either stored raw or built from the list's items.
constexpr std::uint8_t kReadInputRegisters = 4;
constexpr std::size_t kPageHeader = 5;  // first byte, flags, two unused bytes, item length
constexpr std::size_t kMaxPageData = 250;
constexpr std::size_t kMissingListDots = 10;
constexpr std::uint8_t kMorePages = 0x80;

// The 5 header bytes leave 245 for items, so 20-byte items fit 12 to a page. A list's own
// itemsPerPage can lower that number but not raise it, and the floor of 1 keeps pageCount from
// dividing by zero.
std::size_t itemsPerPage(const ChoiceList& list) {
  const std::size_t fit = (kMaxPageData - kPageHeader) / std::max<std::size_t>(list.itemLength, 1);
  const std::size_t wanted = list.itemsPerPage == 0 ? fit : list.itemsPerPage;
  return std::max<std::size_t>(1, std::min(wanted, fit));
}

// Rounds up: 25 items at 12 per page make 3 pages, and an empty list still has one. A raw page
// stored under number 4 stretches the list to 5 pages.
std::size_t pageCount(const ChoiceList& list) {
  const std::size_t perPage = itemsPerPage(list);
  std::size_t pages = std::max<std::size_t>(1, (list.items.size() + perPage - 1) / perPage);
  if (!list.rawPages.empty()) pages = std::max(pages, list.rawPages.rbegin()->first + 1);
  return pages;
}

// Items are cut or padded with spaces to itemLength, so that a reader can find them by position. A
// page past the last item, possible when a raw page follows it, is just the header.
std::vector<std::uint8_t> builtPage(const ChoiceList& list, std::size_t page, bool more) {
  std::vector<std::uint8_t> data{
      list.firstByte, static_cast<std::uint8_t>((more ? kMorePages : 0) | (list.version & 0x0F)), 0,
      0, list.itemLength};
  const std::size_t perPage = itemsPerPage(list);
  for (std::size_t i = page * perPage; i < std::min(list.items.size(), (page + 1) * perPage); ++i) {
    std::string item = list.items[i].substr(0, list.itemLength);
    item.resize(list.itemLength, ' ');
    data.insert(data.end(), item.begin(), item.end());
  }
  return data;
}

Pdu readInputRegisters(const FunctionHandler& registers, Station& st, const Request& r) {
  if (r.size != 4) return registers.handle(st, r);
  const std::uint16_t selector = static_cast<std::uint16_t>((r.data[2] << 8) | r.data[3]);
  if (selector < kLowestPageSelector || selector > kFirstPageSelector) {
    return registers.handle(st, r);
  }
  ListsState& s = st.state<ListsState>();
  const std::uint16_t list = static_cast<std::uint16_t>((r.data[0] << 8) | r.data[1]);
  // Selectors count down from kFirstPageSelector, which is page 0; the range check above keeps
  // this subtraction from going below zero.
  const std::size_t page = kFirstPageSelector - selector;
  // Recorded before the lookup, so requests for missing lists or pages are kept too.
  s.requests.emplace_back(list, page);
  const std::vector<std::uint8_t> data = listPageData(s, list, page);
  Pdu pdu(2 + data.size());
  pdu[0] = r.function;
  // The byte count is a single byte, so page data has to stay within 255 bytes, raw pages
  // included.
  pdu[1] = static_cast<std::uint8_t>(data.size());
  std::copy(data.begin(), data.end(), pdu.begin() + 2);
  return pdu;
}

}  // namespace

std::vector<std::uint8_t> listPageData(const ListsState& state, std::uint16_t number,
                                       std::size_t page) {
  auto found = state.lists.find(number);
  if (found == state.lists.end() || page >= pageCount(found->second)) {
    return std::vector<std::uint8_t>(kMissingListDots, '.');
  }
  const ChoiceList& list = found->second;
  auto raw = list.rawPages.find(page);
  if (raw != list.rawPages.end()) return raw->second;
  // The page count includes raw pages, so a built page followed by a raw one also carries the
  // more-pages flag.
  return builtPage(list, page, page + 1 < pageCount(list));
}

void installDetectionFunctions(RtuModel& model) {
  // Copied before setHandler replaces it, so the wrapper can still pass plain reads on. The
  // register handler must therefore be installed before this runs.
  FunctionHandler registers = model.handler(kReadInputRegisters);
  model.setHandler(kReadInputRegisters, {[registers](Station& st, const Request& r) {
                                           return readInputRegisters(registers, st, r);
                                         },
                                         registers.requestSize});
}

}  // namespace rtusim
