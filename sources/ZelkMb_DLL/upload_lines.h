// The text lines of the upload files. Every line ends in CR LF on every platform.
#pragma once

#include <cstdint>
#include <string>

#include "orvan.h"

namespace zelkmb {

// Field separator of the history files (a broken bar in the ANSI code page).
constexpr char kHistorySeparator = static_cast<char>(0xA6);

// Shown in place of a record time that has no local-time form; as wide as a time text.
constexpr char kNoLocalTimeText[] = "??? ??? ?? ??:??:?? ????";

// The ctime form of a calendar time in local time without the newline
// ("Mon Sep 13 12:32:45 1999"); kNoLocalTimeText when `localText` gives nothing.
std::string HistoryTimeText(std::uint32_t time, std::string (*localText)(std::int64_t) = nullptr);

// "%4d ¦ <time text> ¦ %06X ¦ %d" CR LF: the index, the time text, the low 16 bits of the
// ident and the value.
std::string HistoryLine(std::int32_t index, const HistoryRecord& record,
                        const std::string& timeText);

// " %4d | %02X | %1d | %1d | %s " CR LF: code, attribute, the two status bits and the text, read
// up to its terminator or to the end of its 80 bytes.
std::string AlertLine(const AlertRecord& alert);

}  // namespace zelkmb
