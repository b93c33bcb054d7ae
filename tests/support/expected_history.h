// An RTU's history for the transfer tests, and the upload files it must give, worked out from
// the configuration's entries without the RTU library's or the bridge's code: both chronologies
// and two sampling tables of a device-type-0 RTU, with times that never meet; local time EST5.
#pragma once

#include <cstdint>
#include <string>

namespace zelkmb_test {

// The simulator configuration of station 1 (its [logon], [memory], [chronology] and [sampling]
// sections).
extern const char kHistoryConfig[];
// The time zone the expected texts are in (a POSIX TZ value).
extern const char kHistoryTimeZone[];
// The bytes of the file a history upload from `firstTable` (1, 2 or 3) must write.
std::string ExpectedHistoryFile(int firstTable);
// "Fri Mar  1 03:00:00 2024": the local time of a record time, from its UTC breakdown.
std::string LocalTimeText(std::uint32_t time);

}  // namespace zelkmb_test
