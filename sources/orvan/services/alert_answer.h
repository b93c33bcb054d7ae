// An RTU's answer to an alert read, decoded into an AlertRecord.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvan.h"

namespace orvan {

// Decodes the data bytes of an alert answer (byte count n, data d) for the slot requestedCode.
// Returns 0 and fills *record and, when format is not null, *format (the answer's layout, 0 or
// 1), or the error: ORVAN_E_ILLEGAL_DATA_VALUE for an empty slot, ORVAN_E_UNKNOWN_ANSWER_VERSION
// for a format other than 0 and 1, ORVAN_E_COMM for an answer too short for its format. Nothing
// is written on failure.
std::uint32_t DecodeAlertAnswer(const std::uint8_t* d, std::size_t n, std::uint8_t requestedCode,
                                AlertRecord* record, std::int32_t* format);

// Fills the process-wide local time that alert dates take their missing fields from, when this
// is the process's first alert read.
void PrepareAlertDates();

// Seconds since 1970 (UTC) of the date at character 10 of an alert text ("dd/mm/yy hh:mm:ss"),
// read as local time; fields that do not parse come from the local time of the first alert read
// in the process. 0xFFFFFFFF when the date cannot be represented.
std::uint32_t AlertTextTime(const char* text);

}  // namespace orvan
