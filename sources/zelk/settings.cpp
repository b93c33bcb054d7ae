// Reading the driver's settings from the ini section named by the protocol name.
#include "settings.h"

#include <cstring>

#include "ctregion_binding.h"
#include "driver_state.h"

namespace zelk {

namespace {

// The section name: the protocol name of the information block, NUL-terminated within it.
struct SectionName {
  char text[sizeof(DriverInfoBlock::protocolName) + 1];
  // A protocol name that fills its whole array has no NUL of its own; the extra last byte ends it.
  SectionName() {
    std::memcpy(text, driverInfo().protocolName, sizeof(DriverInfoBlock::protocolName));
    text[sizeof text - 1] = '\0';
  }
};

std::int32_t readNumber(const char* name, std::int32_t defaultNumber) {
  SectionName section;
  return ctRegion().iniNumber(section.text, name, defaultNumber);
}

template <typename T>
void readInto(std::atomic<T>& field, const char* name, std::int32_t defaultNumber) {
  field.store(static_cast<T>(readNumber(name, defaultNumber)));
}

template <typename T>
void readKeepingCurrent(std::atomic<T>& field, const char* name) {
  // The present value serves as the default, so a missing key changes nothing: with FloatMode at 1
  // and no such key, 1 is read back and stored.
  readInto(field, name, static_cast<std::int32_t>(field.load()));
}

}  // namespace

void readChannelOpenSettings() {
  Settings& s = settings();
  readInto(s.stringReverse, key::kStringReverse, 0);
  readKeepingCurrent(s.floatMode, key::kFloatMode);
  readKeepingCurrent(s.initType, key::kInitType);
  readKeepingCurrent(s.pad, key::kPad);
  readKeepingCurrent(s.padChar, key::kPadChar);
  readKeepingCurrent(s.maxBits, key::kMaxBits);
  readKeepingCurrent(s.initUnitAddress, key::kInitUnitAddress);
  readKeepingCurrent(s.doCrc, key::kDoCrc);
  readKeepingCurrent(s.sendBcdSwap, key::kSendBcdSwap);
  readInto(s.lineSpeed, key::kLineSpeed, kDefaultLineSpeed);
  readInto(s.lateAnswerGuard, key::kLateAnswerGuard, kGuardOfThreeTimeouts);
}

void readCommand2Settings() {
  Settings& s = settings();
  // LongDataType also returns to 0 when its key is missing.
  readInto(s.longDataType, key::kLongDataType, 0);
  readKeepingCurrent(s.registerBitReverse, key::kRegisterBitReverse);
}

// Copies the shared atomics into plain values, so a conversion using the result is unaffected when
// the settings are reread meanwhile.
ConversionSettings currentConversionSettings() {
  const Settings& s = settings();
  ConversionSettings c;
  c.floatMode = s.floatMode.load();
  c.longDataType = s.longDataType.load();
  c.sendBcdSwap = s.sendBcdSwap.load();
  c.stringReverse = s.stringReverse.load();
  c.registerBitReverse = s.registerBitReverse.load();
  return c;
}

}  // namespace zelk
