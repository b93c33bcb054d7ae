// Reading the driver's settings from the ini section named by the protocol name.
#pragma once

#include <cstdint>

namespace zelk {

// The ini keys (the system's own names).
namespace key {
constexpr const char* kStringReverse = "StringReverse";
constexpr const char* kFloatMode = "FloatMode";
constexpr const char* kInitType = "InitType";
constexpr const char* kPad = "Pad";
constexpr const char* kPadChar = "PadChar";
constexpr const char* kMaxBits = "MaxBits";
constexpr const char* kInitUnitAddress = "InitUnitAddress";
constexpr const char* kDoCrc = "DoCRC";
constexpr const char* kSendBcdSwap = "SendBCDSwap";
constexpr const char* kLongDataType = "LongDataType";
constexpr const char* kRegisterBitReverse = "RegisterBitReverse";
constexpr const char* kLineSpeed = "LineSpeed";
constexpr const char* kLateAnswerGuard = "LateAnswerGuard";
}  // namespace key

// The keys reread at every channel open.
void readChannelOpenSettings();
// LongDataType and RegisterBitReverse, reread at command 2.
void readCommand2Settings();

// The settings the value conversions use, taken at one moment.
struct ConversionSettings {
  std::int32_t floatMode = 0;
  std::int32_t longDataType = 0;
  std::int32_t sendBcdSwap = 1;
  std::int32_t stringReverse = 0;
  std::int32_t registerBitReverse = 0;
};
ConversionSettings currentConversionSettings();

}  // namespace zelk
