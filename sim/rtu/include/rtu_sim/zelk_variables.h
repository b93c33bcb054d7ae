// What a simulated RTU keeps besides its bit and register spaces: string variables and memory
// banks (per station, through Station::state<T>()).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "rtu_sim/model.h"

namespace rtusim {

// Longest data of one answer: an RTU frame of 256 bytes less address, function, byte count and
// check bytes.
constexpr std::size_t kMaxAnswerData = 251;

// Texts answered to a one-register read (function 4) at their address, and stored by the 63-byte
// string write (function 16, quantity 63, no byte count).
struct StringVariables {
  std::map<std::uint16_t, std::string> texts;
};

// Memory read by function 0x63, one 64 KiB bank per bank byte of the request (the library's bank
// number plus 4). A bank exists once something was put in it.
struct MemoryBanks {
  std::map<std::uint8_t, std::vector<std::uint8_t>> banks;
  void put(std::uint8_t requestBank, std::uint16_t address, const std::vector<std::uint8_t>& bytes);
};

// Variable types of the RTUs: kind (0 bit, 1 word, 2 double word), address of element 0 and number
// of elements; nullptr for an unknown code.
struct SimVariableType {
  int code;
  int kind;
  std::uint16_t base;
  int elements;
};
const SimVariableType* findSimVariableType(int code);

// Registers of the alert counters (variable type 29, indexes 16 and 17).
constexpr std::uint16_t kAlertsStoredRegister = 0x5610;
constexpr std::uint16_t kNewestAlertRegister = 0x5611;

}  // namespace rtusim
