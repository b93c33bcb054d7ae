// Lists of choices of a simulated RTU: numbered text lists read page by page with function 4, the
// register field carrying the list number and the quantity field a page selector (0x00FF for the
// first page, one less for each further page). Kept per station (Station::state()).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace rtusim {

// Page selectors: 0x00FF is page 0; selectors below kLowestPageSelector are ordinary register
// reads.
constexpr std::uint16_t kFirstPageSelector = 0x00FF;
constexpr std::uint16_t kLowestPageSelector = 0x0080;

struct ChoiceList {
  std::uint8_t itemLength = 8;
  std::uint8_t itemsPerPage = 0;   // 0: as many as fit in one answer
  std::vector<std::string> items;  // each blank-padded or cut to itemLength
  std::uint8_t firstByte = 0;      // answer byte 3 of every page
  std::uint8_t version = 0;        // low four bits of answer byte 4
  // Pages given byte for byte (the data after the byte count), by page number from 0; they
  // replace the pages built from the items.
  std::map<std::size_t, std::vector<std::uint8_t>> rawPages;
};

struct ListsState {
  std::map<std::uint16_t, ChoiceList> lists;
  // Every page request received: list number and page number.
  std::vector<std::pair<std::uint16_t, std::size_t>> requests;
};

// The answer data (what follows the byte count) of one page of a station's list; a list or page
// that does not exist is answered with dots only.
std::vector<std::uint8_t> listPageData(const ListsState& state, std::uint16_t list,
                                       std::size_t page);

}  // namespace rtusim
