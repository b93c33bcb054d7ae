// Functions of the simulated RTUs for the alert stack: function 0x21 reads one slot.
#include "rtu_sim/alert_stack.h"
#include "rtu_sim/zelk_functions.h"
#include "rtu_sim/zelk_variables.h"

namespace rtusim {
namespace {

constexpr std::uint8_t kReadAlert = 0x21;
constexpr std::uint8_t kFormatMarker = 0xFF;

// The answer: byte count and the slot's data; byte count 0 for an empty slot.
Pdu readAlert(Station& st, const Request& r) {
  // The request carries just the slot number, so any other length is refused before data[0] is
  // read.
  if (r.size != 1) return exceptionPdu(r.function, kIllegalDataValue);
  const AlertSlot& slot = st.state<AlertStack>().slots[r.data[0]];
  Pdu pdu{r.function, 0};
  if (!slot.present) return pdu;
  pdu[1] = static_cast<std::uint8_t>(slot.data.size());
  pdu.insert(pdu.end(), slot.data.begin(), slot.data.end());
  return pdu;
}

// The request has a fixed length, so a serial front end knows where the frame ends without looking
// at its bytes.
std::size_t alertRequestSize(const std::uint8_t*, std::size_t) {
  return 5;  // address, function, code, check bytes
}

}  // namespace

// With nothing stored, the newest register itself names the slot to fill. Otherwise the next slot
// follows it modulo 256: newest 255 gives slot 0.
std::uint8_t nextAlertSlot(Station& st) {
  const std::uint16_t stored = st.registers[kAlertsStoredRegister];
  const std::uint8_t newest = static_cast<std::uint8_t>(st.registers[kNewestAlertRegister]);
  return stored == 0 ? newest : static_cast<std::uint8_t>(newest + 1);
}

std::vector<std::uint8_t> alertAnswerData(const AlertDescription& a, std::uint8_t slot) {
  std::vector<std::uint8_t> d;
  if (a.format == 0) {
    // A negative code stands for the number of the slot the alert will occupy.
    const std::uint8_t code = a.code < 0 ? slot : static_cast<std::uint8_t>(a.code);
    d = {static_cast<std::uint8_t>(a.status | (a.attribute & 0x0F)), 0x00, 0x00, code};
  } else {
    // The marker sits where format 0 has 0x00, so the third byte tells the seven-byte header from
    // the four-byte one.
    d = {a.status, a.attribute, kFormatMarker, static_cast<std::uint8_t>(a.format), 0, 0, 0};
  }
  d.insert(d.end(), a.text.begin(), a.text.end());
  return d;
}

std::uint8_t pushAlert(Station& st, const std::vector<std::uint8_t>& data) {
  const std::uint8_t slot = nextAlertSlot(st);
  st.state<AlertStack>().slots[slot] = AlertSlot{true, data};
  std::uint16_t& stored = st.registers[kAlertsStoredRegister];
  // The count stops at 256. Later alerts overwrite slots already in use while the newest register
  // keeps moving round.
  if (stored < 256) ++stored;
  st.registers[kNewestAlertRegister] = slot;
  return slot;
}

// The slot is worked out here for the encoding and again in the other overload. Both agree because
// the registers do not change in between.
std::uint8_t pushAlert(Station& st, const AlertDescription& alert) {
  return pushAlert(st, alertAnswerData(alert, nextAlertSlot(st)));
}

void installAlertFunctions(RtuModel& model) {
  model.setHandler(kReadAlert, {readAlert, alertRequestSize});
}

}  // namespace rtusim
