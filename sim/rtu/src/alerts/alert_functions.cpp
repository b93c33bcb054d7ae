// The alert stack's functions: slot reads (0x21) and the acknowledgement of the alarms.
#include <string>

#include "platform/clock.h"
#include "rtu_sim/alert_stack.h"
#include "rtu_sim/zelk_functions.h"
#include "rtu_sim/zelk_variables.h"

// Functions of the simulated RTUs for the alert stack: function 0x21 reads one slot; a write of
// 0x0081 to register 0x5618 (function 6 or 16) acknowledges the alarms.

namespace rtusim {
namespace {

constexpr std::uint8_t kReadAlert = 0x21;
constexpr std::uint8_t kFormatMarker = 0xFF;

// The answer: byte count and the slot's data; byte count 0 for an empty slot.
Pdu readAlert(Station& st, const Request& r) {
  if (r.size != 1) return exceptionPdu(r.function, kIllegalDataValue);
  const AlertSlot& slot = st.state<AlertStack>().slots[r.data[0]];
  Pdu pdu{r.function, 0};
  if (!slot.present) return pdu;
  pdu[1] = static_cast<std::uint8_t>(slot.data.size());
  pdu.insert(pdu.end(), slot.data.begin(), slot.data.end());
  return pdu;
}

std::size_t alertRequestSize(const std::uint8_t*, std::size_t) {
  return 5;  // address, function, code, check bytes
}

constexpr std::uint8_t kWriteRegister = 6;
constexpr std::uint8_t kWriteRegisters = 16;

std::uint16_t requestWord(const Request& r, std::size_t at) {
  return static_cast<std::uint16_t>(r.data[at] << 8 | r.data[at + 1]);
}

// Whether a register write that the RTU carried out put the acknowledgement value into the
// acknowledgement register.
bool writesAcknowledgement(const Request& r) {
  if (r.size < 4) return false;
  const std::uint16_t start = requestWord(r, 0);
  if (r.function == kWriteRegister) {
    return start == kAlarmAckRegister && requestWord(r, 2) == kAlarmAckValue;
  }
  // Function 16 with a byte count (the 63-byte string write has none).
  const std::uint32_t count = requestWord(r, 2);
  if (r.size < 5 || static_cast<std::uint32_t>(r.data[4]) != 2 * count || r.size != 5u + r.data[4])
    return false;
  if (kAlarmAckRegister < start || kAlarmAckRegister >= start + count) return false;
  return requestWord(r, 5 + 2 * (kAlarmAckRegister - start)) == kAlarmAckValue;
}

FunctionHandler acknowledgingWrites(RtuModel& model, FunctionHandler write) {
  auto handle = [&model, inner = write.handle](Station& st, const Request& r) {
    Pdu pdu = inner ? inner(st, r) : exceptionPdu(r.function, kIllegalFunction);
    const bool carriedOut = !pdu.empty() && (pdu[0] & 0x80) == 0;
    if (carriedOut && writesAcknowledgement(r)) {
      st.state<AlarmAcknowledgements>().times.push_back(plat::timeNow());
      model.logEvent("ack station " + std::to_string(st.address));
    }
    return pdu;
  };
  return {handle, write.requestSize};
}

}  // namespace

std::uint8_t nextAlertSlot(Station& st) {
  const std::uint16_t stored = st.registers[kAlertsStoredRegister];
  const std::uint8_t newest = static_cast<std::uint8_t>(st.registers[kNewestAlertRegister]);
  return stored == 0 ? newest : static_cast<std::uint8_t>(newest + 1);
}

std::vector<std::uint8_t> alertAnswerData(const AlertDescription& a, std::uint8_t slot) {
  std::vector<std::uint8_t> d;
  if (a.format == 0) {
    const std::uint8_t code = a.code < 0 ? slot : static_cast<std::uint8_t>(a.code);
    d = {static_cast<std::uint8_t>(a.status | (a.attribute & 0x0F)), 0x00, 0x00, code};
  } else {
    d = {a.status, a.attribute, kFormatMarker, static_cast<std::uint8_t>(a.format), 0, 0, 0};
  }
  d.insert(d.end(), a.text.begin(), a.text.end());
  return d;
}

std::uint8_t pushAlert(Station& st, const std::vector<std::uint8_t>& data) {
  const std::uint8_t slot = nextAlertSlot(st);
  st.state<AlertStack>().slots[slot] = AlertSlot{true, data};
  std::uint16_t& stored = st.registers[kAlertsStoredRegister];
  if (stored < 256) ++stored;
  st.registers[kNewestAlertRegister] = slot;
  return slot;
}

std::uint8_t pushAlert(Station& st, const AlertDescription& alert) {
  return pushAlert(st, alertAnswerData(alert, nextAlertSlot(st)));
}

std::size_t alarmAcknowledgements(RtuModel& model, std::uint8_t address) {
  std::size_t count = 0;
  if (model.station(address) == nullptr) return 0;
  model.withStation(address,
                    [&](Station& st) { count = st.state<AlarmAcknowledgements>().times.size(); });
  return count;
}

void installAlertFunctions(RtuModel& model) {
  model.setHandler(kReadAlert, {readAlert, alertRequestSize});
  model.setHandler(kWriteRegister, acknowledgingWrites(model, model.handler(kWriteRegister)));
  model.setHandler(kWriteRegisters, acknowledgingWrites(model, model.handler(kWriteRegisters)));
}

}  // namespace rtusim
