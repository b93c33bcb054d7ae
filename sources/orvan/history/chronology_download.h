// The chronologies of an RTU (table 1 digital, table 2 analog): rings of time-stamped records
// that the RTU writes whenever a watched variable changes, read newest first for the history
// download (see history_download.h).
#pragma once

#include <cstdint>

#include "library/status.h"
#include "orvan.h"

namespace orvan {

// A chronology's control block (functions 0x19 and 0x1A): the ring [bottom, top), where the next
// record goes, and whether the ring has been filled once and started again at bottom.
struct ChronoControlBlock {
  std::uint16_t bottom = 0;
  std::uint16_t top = 0;
  std::uint16_t pointeur = 0;
  std::uint32_t bouclage = 0;  // 0 or 1
};

// Reads the control block of the digital (analog = 0) or analog (analog = 1) chronology. The
// answer must hold 7 data bytes (else ORVAN_E_COMM); device types other than 0 and 257 fail with
// ORVAN_E_INVALID_DEVICE_TYPE after the exchange. kOk, or the error.
Status ZelkReadChroFcb(ComHandle handle, std::int32_t deviceType, std::uint32_t station,
                       std::uint32_t analog, std::uint16_t* bottom, std::uint16_t* top,
                       std::uint16_t* pointeur, std::uint32_t* bouclage, OrvanBool checkCarrier);

// Calendar time of a device-type-0 record date (year from 1900, month, day, hour, minute,
// second), 0 when the record is rejected (logged). A month byte of 0x10 or more carries the last
// digit of the year + 1 in its upper four bits: the date's first two bytes are then rewritten to
// the year (within the decade of decadeBase, not after currentYear) and the month.
std::uint32_t ValidateChronoTimestamp(std::uint8_t decadeBase, std::uint8_t currentYear,
                                      std::uint8_t date[6]);

}  // namespace orvan
