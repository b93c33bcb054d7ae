// The variable types of the RTUs: where each type's elements lie in the Modbus address space, what
// kind of value they hold, and how many of them one request may carry.
#pragma once

#include <cstdint>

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

}  // namespace orvan
