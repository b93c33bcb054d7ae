/* read_alerts: reads every alert stored in an RTU's alert stack over Modbus/TCP, oldest first,
 * and prints one line per alert: code, status bits 7 and 6, attribute, date (local time) and text.
 *
 * Usage: read_alerts HOST [STATION]
 *   e.g. read_alerts 127.0.0.23 1
 */
#include <time.h>

#include "example_common.h"

/* The alert's date as YYYY-MM-DD HH:MM:SS; the library gives it as local time counted in
 * seconds since 1970 (UTC rules), so it is formatted without a zone shift. */
static void format_time(uint32_t seconds, char* text, size_t size) {
  if (seconds == 0xFFFFFFFFu) {
    snprintf(text, size, "(no date)");
    return;
  }
  time_t t = (time_t)seconds;
  strftime(text, size, "%Y-%m-%d %H:%M:%S", gmtime(&t));
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "Usage: read_alerts HOST [STATION]\n");
    return 1;
  }
  const uint32_t station = argc == 3 ? example_station(argv[2]) : 1;
  if (station == 0) {
    fprintf(stderr, "read_alerts: STATION must be 1..255\n");
    return 1;
  }
  ComHandle handle = example_open("read_alerts", argv[1]);
  if (handle == ORVAN_INVALID_HANDLE) return 2;

  /* -1000 for both ends: from the oldest stored alert to the newest. */
  AlertRecord* records = NULL;
  int32_t count = 0;
  int status = 0;
  if (OrvanReadMultipleAlerts(handle, -1, (uint8_t)station, -1000, -1000, &records, &count, 0)) {
    printf("%ld alert(s)\n", (long)count);
    for (int32_t i = 0; i < count; ++i) {
      const AlertRecord* a = &records[i];
      char when[32];
      format_time(a->time, when, sizeof when);
      printf("code %3ld  bit7 %ld bit6 %ld  attribute 0x%02lX  %s  %s\n", (long)a->code,
             (long)a->statusBit7, (long)a->statusBit6, (unsigned long)a->attribute, when,
             a->message);
    }
    OrvanFree(records);
  } else {
    example_fail("read_alerts", "OrvanReadMultipleAlerts");
    status = 2;
  }
  OrvanCloseCom(handle);
  return status;
}
