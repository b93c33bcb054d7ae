// The variable types of the RTUs: where each type's elements lie in the Modbus address space, what
// kind of value they hold, and how many of them one request may carry.
#pragma once

#include <cstdint>

#include "library/status.h"

namespace orvan {

enum ValueKind : std::uint32_t { kBit = 0, kWord = 1, kDoubleWord = 2 };

// Rule A: a request never crosses a boundary of 32 elements. Rule B: a request of more than 8
// elements starts at a multiple of 8.
enum class ExtraRule : std::uint8_t { kNone, kA, kB };

struct VariableType {
  std::int32_t code;
  ValueKind kind;
  std::uint32_t baseAddress;  // absolute address of element 0
  std::int32_t elements;
  std::int32_t largestCount;  // elements one request may carry
  ExtraRule rule;
};

// The entry of a variable type code, or nullptr.
const VariableType* FindVariableType(std::int32_t code);

// OrvanValidateAddress: the absolute address and the value kind of count elements of a variable
// type from index on (count 0 counts as 1), when the device type has them.
Status ValidateAddress(std::int32_t deviceType, std::int32_t variableType, std::int32_t index,
                       std::int32_t count, std::uint32_t* absoluteAddress, std::uint32_t* kind);

}  // namespace orvan
