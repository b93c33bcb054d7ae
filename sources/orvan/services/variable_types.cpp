// The variable-type table and the check of a variable reference against a device type.
#include "services/variable_types.h"

#include "orvan.h"

namespace orvan {
namespace {

// Turns a variable type code and an index into an absolute address and a value kind, or refuses
// them. ValidateAddress finds the code's row in a constant table, then checks device type, range
// and extra rule in that order, and writes its outputs only after all have passed. The later
// checks rely on the earlier ones, so the order matters.
constexpr ExtraRule A = ExtraRule::kA;
constexpr ExtraRule B = ExtraRule::kB;
constexpr ExtraRule _ = ExtraRule::kNone;

// Bits and registers are read with different functions, so codes 0 and 20 can share base address
// 0. Elements of double-word rows are counted in double words: the 32 of code 40 cover 64
// registers, 0x5900 to 0x593F.
const VariableType kVariableTypeTable[] = {
    {0, kBit, 0x0000, 8192, 16, A},      {1, kBit, 0x2000, 8192, 16, A},
    {2, kBit, 0x5000, 2048, 1600, B},    {3, kBit, 0x5800, 256, 16, _},
    {4, kBit, 0x5900, 256, 16, _},       {5, kBit, 0x6E00, 256, 16, _},
    {20, kWord, 0x0000, 8192, 16, A},    {21, kWord, 0x4000, 4096, 16, A},
    {22, kWord, 0x2000, 8192, 16, A},    {23, kWord, 0x5000, 256, 100, _},
    {24, kWord, 0x5100, 256, 16, _},     {25, kWord, 0x5200, 256, 16, _},
    {26, kWord, 0x5300, 256, 16, _},     {27, kWord, 0x5400, 256, 16, _},
    {28, kWord, 0x5500, 256, 16, _},     {29, kWord, 0x5600, 256, 16, _},
    {30, kWord, 0x6800, 6144, 100, _},   {31, kWord, 0x5700, 256, 100, _},
    {40, kDoubleWord, 0x5900, 32, 8, _}, {41, kDoubleWord, 0x5A00, 32, 8, _},
    {100, kBit, 0x0000, 4, 4, _},        {101, kBit, 0x0100, 4, 4, _},
    {102, kBit, 0x4F00, 64, 16, _},      {120, kWord, 0x0000, 4, 4, _},
    {121, kWord, 0x0100, 4, 4, _},       {122, kWord, 0x0200, 4, 4, _},
    {123, kWord, 0x0300, 4, 4, _},       {124, kWord, 0x0800, 4, 4, _},
    {125, kWord, 0x0900, 4, 4, _},       {126, kWord, 0x0A00, 4, 4, _},
    {127, kWord, 0x4F00, 64, 16, _},     {140, kDoubleWord, 0x0400, 4, 4, _},
    {141, kDoubleWord, 0x0500, 4, 4, _}, {142, kDoubleWord, 0x0600, 4, 4, _},
    {143, kDoubleWord, 0x0700, 4, 4, _}, {144, kDoubleWord, 0x0B00, 5, 5, _},
    {200, kBit, 0x0000, 4, 4, _},        {201, kBit, 0x0100, 4, 4, _},
    {202, kBit, 0x0200, 4, 4, _},        {220, kWord, 0x1000, 4, 4, _},
};
static_assert(sizeof kVariableTypeTable / sizeof kVariableTypeTable[0] == 40,
              "forty variable types");

// Device types 0, 1 and 2 use the codes 0..99, 257 the codes 100..199, 512 the codes 200..299;
// -1 leaves the device open.
Status DeviceTypeFits(std::int32_t deviceType, std::int32_t code) {
  // Codes reach this point only after they were found in the table, so none is negative; 144 gives
  // 1.
  const std::int32_t hundred = code / 100;
  const Status misfit = ORVAN_E_INVALID_ARGUMENT;
  switch (deviceType) {
    case -1:
      return kOk;
    case 0:
    case 1:
    case 2:
      return hundred == 0 ? kOk : misfit;
    case 257:
      return hundred == 1 ? kOk : misfit;
    case 512:
      return hundred == 2 ? kOk : misfit;
    default:
      // An unlisted device type has its own status, which ValidateAddress passes on but Read and
      // Write turn into ORVAN_E_INVALID_ARGUMENT.
      return ORVAN_E_NOT_IMPLEMENTED;
  }
}

// Device types 1 and 2 have only 256 elements of these codes.
bool HasShortBanks(std::int32_t deviceType, std::int32_t code) {
  if (deviceType != 1 && deviceType != 2) return false;
  return code == 0 || code == 1 || code == 20 || code == 21 || code == 22;
}

bool RangeFits(const VariableType& type, std::int32_t deviceType, std::int32_t index,
               std::int32_t count) {
  if (index < 0 || index >= type.elements) return false;
  // Testing the first element is enough: all short-bank codes carry rule A and 256 is a multiple
  // of 32, so a run that starts below 256 cannot pass it. A short-bank code without rule A would
  // need its end tested as well.
  if (HasShortBanks(deviceType, type.code) && index >= 256) return false;
  if (count < 0 || count > type.largestCount) return false;
  // index < elements and count <= largestCount: the sum cannot overflow.
  return index + count - 1 < type.elements;
}

bool RuleHolds(const VariableType& type, std::int32_t offset, std::int32_t count) {
  switch (type.rule) {
    case ExtraRule::kA:
      // Offset 30 with count 2 gives 32 and passes; count 3 gives 33 and is refused.
      return offset % 32 + count <= 32;
    case ExtraRule::kB:
      // From offset 12, 8 elements pass and 9 do not; from offset 16, 9 pass.
      return count <= 8 || offset % 8 == 0;
    default:
      return true;
  }
}

}  // namespace

// The pointer leads into the constant table, so it stays valid and must not be freed.
const VariableType* FindVariableType(std::int32_t code) {
  for (const VariableType& t : kVariableTypeTable) {
    if (t.code == code) return &t;
  }
  return nullptr;
}

Status ValidateAddress(std::int32_t deviceType, std::int32_t variableType, std::int32_t index,
                       std::int32_t count, std::uint32_t* absoluteAddress, std::uint32_t* kind) {
  const VariableType* type = FindVariableType(variableType);
  if (type == nullptr) return ORVAN_E_INVALID_ARGUMENT;
  const Status fits = DeviceTypeFits(deviceType, variableType);
  if (fits != kOk) return fits;
  // Must come before the range check, so that an empty request is still checked for one element.
  if (count == 0) count = 1;
  if (!RangeFits(*type, deviceType, index, count)) return ORVAN_E_INVALID_ARGUMENT;
  // A double word takes two registers: code 41, index 3 gives offset 6 and address 0x5A06.
  const std::int32_t offset = type->kind == kDoubleWord ? 2 * index : index;
  if (!RuleHolds(*type, offset, count)) return ORVAN_E_INVALID_ARGUMENT;
  // Both outputs are required, and neither is written on failure.
  if (absoluteAddress == nullptr || kind == nullptr) return ORVAN_E_INVALID_ARGUMENT;
  *absoluteAddress = type->baseAddress + static_cast<std::uint32_t>(offset);
  *kind = type->kind;
  return kOk;
}

}  // namespace orvan

OrvanBool ORVAN_API OrvanValidateAddress(int32_t deviceType, int32_t variableType, int32_t index,
                                         int32_t count, uint32_t* absoluteAddress, uint32_t* kind) {
  return orvan::FinishCall(
      orvan::ValidateAddress(deviceType, variableType, index, count, absoluteAddress, kind));
}
