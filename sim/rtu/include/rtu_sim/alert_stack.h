// The alert stack of a simulated RTU: 256 slots answered by function 0x21; the counters live in
// the register space (kAlertsStoredRegister, kNewestAlertRegister). A write of kAlarmAckValue to
// kAlarmAckRegister acknowledges the alarms.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "rtu_sim/model.h"

namespace rtusim {

struct AlertSlot {
  bool present = false;            // an absent slot answers with byte count 0
  std::vector<std::uint8_t> data;  // the answer's data bytes
};

struct AlertStack {
  std::array<AlertSlot, 256> slots;
};

// The acknowledgement of the alarms: the value written to the register (function 6, or 16 with
// the register in its range).
constexpr std::uint16_t kAlarmAckRegister = 0x5618;
constexpr std::uint16_t kAlarmAckValue = 0x0081;

// The acknowledgements a station took, with the calendar time (process clock) of each.
struct AlarmAcknowledgements {
  std::vector<std::int64_t> times;
};

// The number of acknowledgements station `address` took so far (0 when there is no station).
std::size_t alarmAcknowledgements(RtuModel& model, std::uint8_t address);

// One alert as a user describes it.
struct AlertDescription {
  int format = 0;  // 0: the older layout; 1 and above: the marker layout with that number
  std::uint8_t status = 0;
  std::uint8_t attribute = 0;  // format 0 keeps its low 4 bits in the status byte
  int code = -1;               // code the format-0 answer echoes; -1: the slot's
  std::string text;            // bytes as sent (no terminator is added)
};

// The data bytes of an alert answer for the given slot.
std::vector<std::uint8_t> alertAnswerData(const AlertDescription& alert, std::uint8_t slot);

// The slot the next alert goes into: the one after the newest, or `newest` when nothing is stored.
std::uint8_t nextAlertSlot(Station& station);
// Puts an alert into the slot after the newest one (into slot `newest` when nothing is stored)
// and updates the counters as the RTU does (at most 256 stored).
std::uint8_t pushAlert(Station& station, const std::vector<std::uint8_t>& data);
// Same with the data built for the slot the alert lands in.
std::uint8_t pushAlert(Station& station, const AlertDescription& alert);

}  // namespace rtusim
