// The text lines of the upload files, each ending in CR LF.
#include "upload_lines.h"

#include <cstdio>
#include <cstring>

#include "platform/clock.h"

namespace zelkmb {

// Builds the text of history and alert lines from records. A history line takes two steps, since
// the time text is made first and handed to the line builder as a finished string, while an alert
// line comes from its record alone. Nothing is kept between calls.
std::string HistoryTimeText(std::uint32_t time, std::string (*localText)(std::int64_t)) {
  if (localText == nullptr) localText = plat::ctimeText;
  std::string text = localText(static_cast<std::int64_t>(time));
  return text.empty() ? std::string(kNoLocalTimeText) : text;
}

std::string HistoryLine(std::int32_t index, const HistoryRecord& record,
                        const std::string& timeText) {
  char head[32];
  // The width 4 is a minimum: index 7 is padded to four places, and 12345 widens the line instead
  // of being cut.
  std::snprintf(head, sizeof head, "%4d %c ", static_cast<int>(index), kHistorySeparator);
  char tail[64];
  std::snprintf(tail, sizeof tail, " %c %06X %c %d\r\n", kHistorySeparator,
                static_cast<unsigned>(record.ident & 0xFFFFu), kHistorySeparator,
                static_cast<int>(record.value));
  return head + timeText + tail;
}

std::string AlertLine(const AlertRecord& alert) {
  char head[96];
  std::snprintf(head, sizeof head, " %4d | %02X | %1d | %1d | ", static_cast<int>(alert.code),
                static_cast<unsigned>(alert.attribute), static_cast<int>(alert.statusBit7),
                static_cast<int>(alert.statusBit6));
  // A text that fills its whole array has no terminator, so the search is bounded by the array
  // size.
  const void* end = std::memchr(alert.text, '\0', sizeof alert.text);
  const std::size_t length =
      end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - alert.text)
                     : sizeof alert.text;
  return head + std::string(alert.text, length) + " \r\n";
}

}  // namespace zelkmb
